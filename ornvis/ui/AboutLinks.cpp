/*
 * Composes the version line and picks the file paths behind the licence and log links.
 */
#include "ornvis/ui/AboutLinks.h"

#include <filesystem>

#include "platform/base/KnownFolders.h"

std::string AboutVersionLine(const std::string& versionWord, const std::string& version) {
  return "Ornvis, " + versionWord + " " + version;
}

std::string LicensePath(const std::string& programFolder, const std::string& privateFolder) {
  const std::string beside = programFolder + "/License.txt";
  const std::string installed = privateFolder + "/License.txt";
  std::error_code ec;
  // With the error_code overloads a failing lookup counts as absent instead of throwing. An empty
  // private folder is ruled out first, or the root's "/License.txt" would be tested.
  if (!std::filesystem::exists(beside, ec) && !privateFolder.empty() && std::filesystem::exists(installed, ec)) {
    return installed;
  }
  return beside;
}

std::string LogFilePath() {
  const std::string roaming = GetRoamingAppDataFolder(true);
  return roaming.empty() ? std::string() : roaming + "/Ornvis/Ornvis.log";
}
