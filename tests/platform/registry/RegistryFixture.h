#pragma once
// Every test gets its own user and machine folders, so hives and the autostart entry start empty and
// nothing leaks between tests or into the real home.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"

class RegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "ORNVIS_ROOT"}) {
      const char* value = std::getenv(name);
      m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ornreg.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    UseFolders(m_root + "/config", m_root + "/machine");
  }

  void TearDown() override {
    RegistryResetForTesting();
    for (const auto& [name, value] : m_saved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }

  // Points the hives at other folders, as a fresh login or installation would.
  void UseFolders(const std::string& config, const std::string& machine) {
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("ORNVIS_ROOT", machine.c_str(), 1);
    m_config = config;
    m_machine = machine;
    RegistryResetForTesting();
  }

  std::string m_root;
  std::string m_config;
  std::string m_machine;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// What enumeration lists, in its order.
inline std::vector<std::string> SubkeysOf(HKEY root, const std::string& path) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path, &key) != ERROR_SUCCESS) return names;
  std::string name;
  for (DWORD i = 0; RegEnumKeyEx(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
  RegCloseKey(key);
  return names;
}

inline std::vector<std::string> ValuesOf(HKEY root, const std::string& path) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path, &key) != ERROR_SUCCESS) return names;
  std::string name;
  for (DWORD i = 0; RegEnumValue(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
  RegCloseKey(key);
  return names;
}

// REG_SZ bytes as a caller builds them: UTF-16LE with the terminating zero.
inline std::vector<BYTE> RegSzBytes(const std::u16string& text) {
  std::vector<BYTE> bytes;
  for (char16_t unit : text + u'\0') {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  return bytes;
}
