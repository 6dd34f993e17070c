#include "ornvis/ui/AboutLinks.h"

#include "platform/base/KnownFolders.h"

std::string AboutVersionLine(const std::string& versionWord, const std::string& version) {
  return "Ornvis, " + versionWord + " " + version;
}

std::string LicensePath(const std::string& programFolder) { return programFolder + "/License.txt"; }

std::string LogFilePath() {
  const std::string roaming = GetRoamingAppDataFolder(true);
  return roaming.empty() ? std::string() : roaming + "/Ornvis/Ornvis.log";
}
