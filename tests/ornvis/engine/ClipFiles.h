#pragma once
// Clips for the clip graph tests, made with the ffmpeg command-line tool.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A clip made once per test process, in a folder of that process: args are ffmpeg's input and encoder
// arguments. Empty when ffmpeg could not make it.
inline std::string MakeClip(const std::string& name, const std::string& args) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ornclip-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  if (!std::filesystem::exists(path)) {
    const std::string command = "ffmpeg -v error -y " + args + " '" + path + "'";
    if (std::system(command.c_str()) != 0) return "";
  }
  return path;
}
