#pragma once
// A fresh folder for one test's files, made under the temporary folder ($TMPDIR, else /tmp) and removed with
// everything in it at the end of its scope.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class CTempFolder {
 public:
  // prefix: the start of the folder's name, so a folder left behind by a crash says whose it was.
  explicit CTempFolder(const std::string& prefix = "orntest") {
    std::error_code noTemp;
    std::filesystem::path temp = std::filesystem::temp_directory_path(noTemp);
    if (noTemp) temp = "/tmp";
    std::string pattern = (temp / (prefix + ".XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~CTempFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  // False when the folder could not be made; Path() is then empty.
  bool Made() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};
