#pragma once
// Environment variables set (or, with a null value, cleared) for one scope: at its end every variable set
// through it gets back the value it had before the first Set, or is cleared again if it had none.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CScopedEnv {
 public:
  CScopedEnv() = default;
  CScopedEnv(const std::string& name, const char* value) { Set(name, value); }
  ~CScopedEnv() {
    for (const auto& [name, old] : m_saved) Apply(name, old ? old->c_str() : nullptr);
  }
  CScopedEnv(const CScopedEnv&) = delete;
  CScopedEnv& operator=(const CScopedEnv&) = delete;

  void Set(const std::string& name, const char* value) {
    bool saved = false;
    for (const auto& entry : m_saved) saved = saved || entry.first == name;
    if (!saved) {
      const char* old = std::getenv(name.c_str());
      m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    }
    Apply(name, value);
  }

 private:
  static void Apply(const std::string& name, const char* value) {
    if (value != nullptr) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
  }

  // Each name once, with its value before the first Set.
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};
