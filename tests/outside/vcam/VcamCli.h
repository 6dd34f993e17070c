#pragma once
// Runs the built ornvis-vcam in a process of its own, as a camera client or a user would.
#include <string>
#include <vector>

struct VcamCliResult {
  int exitCode = -1;  // -1: it did not exit normally
  std::string output;  // stdout and stderr together
};

VcamCliResult RunVcamCli(const std::vector<std::string>& args);
