/*
 * Turns the install's plug-in list into full paths, trimming and checking one line at a time; an
 * empty result is the failure signal.
 */
#include "outside/regsvr/InstalledPlugins.h"

#include <fstream>

std::vector<std::string> ListedPluginFiles(const std::string& folder, std::string* error) {
  const std::string list = folder + "/" + kInstalledPluginList;
  std::ifstream in(list);
  if (!in) {
    *error = "no plug-in list " + list;
    return {};
  }
  std::vector<std::string> files;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // A line of only spaces or a carriage return is empty by now.
    if (line.empty()) continue;
    // A name only: the list never points outside the folder it lies in.
    if (line.find('/') != std::string::npos) {
      *error = list + ": not a file name: " + line;
      // Names already collected are dropped too, so one bad line rejects the whole list.
      return {};
    }
    files.push_back(folder + "/" + line);
  }
  if (files.empty()) *error = list + " names no plug-in";
  return files;
}
