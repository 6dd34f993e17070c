/*
 * Resolves the running executable's folder through /proc/self/exe, reads the source root from the
 * first line of SourceFolder.txt there, each once, and passes joined paths through Keep so that
 * their pointers last.
 */
#include "tests/support/BuildFolders.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace {

// The texts handed out, kept for the program's life.
const char* Keep(const std::string& text) {
  static std::mutex lock;
  static std::map<std::string, std::string> kept;
  std::lock_guard<std::mutex> hold(lock);
  // Map nodes never move, so pointers given out earlier stay valid as texts are added.
  return kept.try_emplace(text, text).first->second.c_str();
}

std::string SourceRoot() {
  std::ifstream file(std::string(BuildBinFolder()) + "/SourceFolder.txt");
  std::string root;
  std::getline(file, root);
  return root;
}

}  // namespace

const char* BuildBinFolder() {
  static const std::string folder = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  return folder.c_str();
}

const char* BuildBinFile(const char* name) { return Keep(std::string(BuildBinFolder()) + "/" + name); }

const char* SourceFile(const char* relative) {
  static const std::string root = SourceRoot();
  return Keep(root + "/" + relative);
}
