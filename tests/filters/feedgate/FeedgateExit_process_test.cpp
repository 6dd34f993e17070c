// A program that ends with a camera filter (and a picture-in-picture mixer behind it) alive and their
// libraries loaded ends cleanly: each library's unload hook, which runs at exit too, leaves its filter alone
// then, while streaming threads may still run through it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace {
// The host's exit status, or -signal when a signal ended it.
int RunHost(const char* mode, const char* mixerLibrary = nullptr) {
  // The filter is left alive on purpose: the leak check would count it.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.emplace_back(*e);
  }
  env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(ORN_FEEDGATE_EXIT_HOST), const_cast<char*>(ORN_FEEDGATE_PLUGIN),
                  const_cast<char*>(mode), const_cast<char*>(mixerLibrary), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, ORN_FEEDGATE_EXIT_HOST, nullptr, nullptr, argv, envp.data()) != 0) return -1000;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1001;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}
}  // namespace

TEST(FeedgateExit, AProgramEndingWithALiveOrStreamingCameraEndsCleanly) {
  EXPECT_EQ(RunHost("idle"), 0);
  EXPECT_EQ(RunHost("run"), 0);
}

TEST(FeedgateExit, AProgramEndingWithAMixerStreamingBehindTheCameraEndsCleanly) {
  EXPECT_EQ(RunHost("idle", ORN_INSETMIX_PLUGIN), 0);
  EXPECT_EQ(RunHost("run", ORN_INSETMIX_PLUGIN), 0);
}
