// ornvis-regsvr as a package script or scripts/run calls it: every file is tried, a failure names its file
// on standard error and makes the exit status non-zero, and a wrong command line is refused.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry/Registry.h"
#include "tests/platform/moduleframe/TestPlugin.h"
#include "tests/support/CommandOutput.h"

namespace {
struct RunResult {
  int status;
  std::string output;  // standard output and error together
};

RunResult Regsvr(const std::string& program, const std::string& arguments) {
  const std::string out = CommandOutput(program + " " + arguments + " 2>&1; echo \"exit=$?\"");
  const std::size_t at = out.rfind("exit=");
  return {at == std::string::npos ? -1 : std::stoi(out.substr(at + 5)), out.substr(0, at)};
}
RunResult Regsvr(const std::string& arguments) { return Regsvr(ORN_REGSVR_PATH, arguments); }

std::string ServerPath() {
  RegistryResetForTesting();
  std::string path;
  RegGetString(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_TestPluginSource) + "\\InprocServer32", "", &path);
  return path;
}
}  // namespace

TEST(RegsvrProgram, RegistersUnregistersAndNamesWhatFailed) {
  const std::string plugin = ORN_MODULE_TEST_PLUGIN;
  RunResult run = Regsvr("--user " + plugin);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ServerPath(), plugin);

  // One bad file among good ones: the good ones are still done, the bad one is named.
  run = Regsvr("-u /nonexistent/Broken.so " + plugin);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("/nonexistent/Broken.so: cannot load"), std::string::npos) << run.output;
  EXPECT_EQ(ServerPath(), "");

  for (const std::string& wrong : {std::string(), "--bogus " + std::string(ORN_MODULE_TEST_PLUGIN)}) {
    run = Regsvr(wrong);
    EXPECT_EQ(run.status, 2) << wrong;
    EXPECT_NE(run.output.find("usage: ornvis-regsvr"), std::string::npos) << run.output;
  }
}

// The per-user install's one registration command: a copy of the program in <prefix>/bin registers the
// plug-ins that <prefix>/lib/ornvis lists, all of them, and unregisters them the same way.
TEST(RegsvrProgram, InstalledRegistersEveryPluginTheInstallLists) {
  const std::filesystem::path prefix = std::filesystem::temp_directory_path() / ("regsvr-install-" + std::to_string(getpid()));
  std::filesystem::remove_all(prefix);
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(prefix / "lib/ornvis");
  const std::filesystem::path program = prefix / "bin/ornvis-regsvr";
  std::filesystem::copy_file(ORN_REGSVR_PATH, program);
  const std::filesystem::path plugin = prefix / "lib/ornvis/TestPlugin.so";
  std::filesystem::copy_file(ORN_MODULE_TEST_PLUGIN, plugin);
  std::ofstream(prefix / "lib/ornvis/registered-plugins.txt") << "TestPlugin.so\n";

  RunResult run = Regsvr(program.string(), "--user --installed");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ServerPath(), plugin.string());
  run = Regsvr(program.string(), "-u --installed");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ServerPath(), "");

  // A list that names nothing, or no list: a failure that says so, not a silent success.
  std::ofstream(prefix / "lib/ornvis/registered-plugins.txt") << "\n";
  run = Regsvr(program.string(), "--user --installed");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("names no plug-in"), std::string::npos) << run.output;
  std::filesystem::remove(prefix / "lib/ornvis/registered-plugins.txt");
  run = Regsvr(program.string(), "--user --installed");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("no plug-in list"), std::string::npos) << run.output;
  // Files and --installed together are a wrong command line.
  EXPECT_EQ(Regsvr(program.string(), "--installed " + plugin.string()).status, 2);
  std::filesystem::remove_all(prefix);
}
