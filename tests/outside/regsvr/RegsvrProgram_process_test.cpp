// ornvis-regsvr as a package script or scripts/run calls it: every file is tried, a failure names its file
// on standard error and makes the exit status non-zero, and a wrong command line is refused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "platform/registry/Registry.h"
#include "tests/platform/moduleframe/TestPlugin.h"
#include "tests/support/CommandOutput.h"

namespace {
struct RunResult {
  int status;
  std::string output;  // standard output and error together
};

RunResult Regsvr(const std::string& arguments) {
  const std::string out = CommandOutput(std::string(ORN_REGSVR_PATH) + " " + arguments + " 2>&1; echo \"exit=$?\"");
  const std::size_t at = out.rfind("exit=");
  return {at == std::string::npos ? -1 : std::stoi(out.substr(at + 5)), out.substr(0, at)};
}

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

  for (const char* wrong : {"", "--bogus " ORN_MODULE_TEST_PLUGIN}) {
    run = Regsvr(wrong);
    EXPECT_EQ(run.status, 2) << wrong;
    EXPECT_NE(run.output.find("usage: ornvis-regsvr"), std::string::npos) << run.output;
  }
}
