// The update check against a loopback server: what the log gets, whether the question is asked, and what
// a Yes opens.
#include "ornvis/ui/UpdateCheck.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "ornvis/ui/Language.h"
#include "tests/ornvis/ui/LoopbackHttpServer.h"

namespace {

struct Seen {
  std::vector<std::string> log;
  std::vector<std::string> asked;
  std::vector<std::string> opened;
};

UpdateCheckContext ContextFor(const std::string& versionUrl, const std::string& own, Seen& seen, bool answerYes) {
  UpdateCheckContext c;
  c.versionUrl = versionUrl;
  c.downloadUrl = "http://127.0.0.1:1/utilities";
  c.ownVersion = own;
  c.timeoutMs = 2000;
  c.log = [&seen](const std::string& t) { seen.log.push_back(t); };
  c.ask = [&seen, answerYes](const std::string& t) {
    seen.asked.push_back(t);
    return answerYes;
  };
  c.open = [&seen](const std::string& t) {
    seen.opened.push_back(t);
    return true;
  };
  return c;
}

TEST(UpdateCheck, VersionComparisonTable) {
  struct Row {
    const char* server;
    const char* own;
    bool newer;
  };
  const Row rows[] = {
      {"1.2.3.9", "1.2.3.4", false},  // the fourth number is not compared
      {"1.3.0.0", "1.2.9.9", true},
      {"2.0.0.0", "1.9.9.9", true},
      {"1.2.3.4\n", "1.2.3.4", false},
      {"1.2.2.9", "1.2.3.0", false},
      {"garbage", "1.0.0.0", false},  // no numbers read: all 0
  };
  for (const Row& r : rows) EXPECT_EQ(IsNewerVersion(r.server, r.own), r.newer) << r.server << " vs " << r.own;
}

TEST(UpdateCheck, ServerAnswersDecideLogAndQuestion) {
  ASSERT_TRUE(SUCCEEDED(LoadLanguage("English")));
  struct Row {
    std::string body;
    UpdateOutcome outcome;
    const char* logged;  // nullptr: nothing logged
  };
  const std::vector<Row> rows = {
      {"", UpdateOutcome::NoAnswer, "Cannot connect to Internet for the version defining."},
      {"2.0", UpdateOutcome::WrongVersion, "Wrong a program version"},
      {"1.0.0.0", UpdateOutcome::SameText, nullptr},
      {"1.0.0.0\n", UpdateOutcome::NotNewer, nullptr},
      {"1.0.1.0\r\n", UpdateOutcome::Offered, nullptr},
      // A body that fills the whole read: its last byte is the text's last byte, nothing is read past it.
      {"1.0.2.0" + std::string(4096 - 7, ' '), UpdateOutcome::Offered, nullptr},
      {std::string(4097, '9'), UpdateOutcome::WrongVersion, "Wrong a program version"},
  };
  for (const Row& r : rows) {
    CLoopbackHttpServer server;
    server.Put("/version.txt", r.body);
    Seen seen;
    const UpdateOutcome outcome = CheckForUpdate(ContextFor(server.Url("/version.txt"), "1.0.0.0", seen, true));
    EXPECT_EQ(outcome, r.outcome) << r.body.size() << " bytes";
    if (r.logged != nullptr) {
      ASSERT_EQ(seen.log.size(), 1u);
      EXPECT_EQ(seen.log[0], r.logged);
    } else {
      EXPECT_TRUE(seen.log.empty());
    }
    if (r.outcome == UpdateOutcome::Offered) {
      ASSERT_EQ(seen.asked.size(), 1u);
      // The question shows the server's text as it came, line break included.
      EXPECT_NE(seen.asked[0].find("(" + r.body + ")"), std::string::npos);
      EXPECT_EQ(seen.opened, std::vector<std::string>{"http://127.0.0.1:1/utilities"});
    } else {
      EXPECT_TRUE(seen.asked.empty());
    }
  }
}

TEST(UpdateCheck, NoIsNotOpenedAndOwnVersionMissingStopsFirst) {
  CLoopbackHttpServer server;
  server.Put("/version.txt", "9.0.0.0");
  Seen seen;
  EXPECT_EQ(CheckForUpdate(ContextFor(server.Url("/version.txt"), "1.0.0.0", seen, false)), UpdateOutcome::Declined);
  EXPECT_TRUE(seen.opened.empty());
  Seen unknown;
  EXPECT_EQ(CheckForUpdate(ContextFor(server.Url("/version.txt"), "", unknown, true)), UpdateOutcome::NoOwnVersion);
  EXPECT_EQ(unknown.log, std::vector<std::string>{"Cannot get a program version"});
  EXPECT_EQ(server.Requests(), 1);
}

TEST(UpdateCheck, UnreachableAndSlowServersReadNothing) {
  Seen closed;
  // A port nothing listens on: the listener of a server that has ended.
  std::string url;
  {
    CLoopbackHttpServer gone;
    url = gone.Url("/version.txt");
  }
  EXPECT_EQ(CheckForUpdate(ContextFor(url, "1.0.0.0", closed, true)), UpdateOutcome::NoAnswer);
  EXPECT_EQ(closed.log, std::vector<std::string>{"Cannot connect to Internet for the version defining."});

  CLoopbackHttpServer slow;
  slow.Stall("/version.txt");
  Seen seen;
  UpdateCheckContext context = ContextFor(slow.Url("/version.txt"), "1.0.0.0", seen, true);
  context.timeoutMs = 300;
  EXPECT_EQ(CheckForUpdate(context), UpdateOutcome::NoAnswer);
  EXPECT_TRUE(seen.asked.empty());
}

// The program's end stops the check: a fetch that hangs and a question nobody answers are broken off at
// once, nothing is logged or opened after, and the question's box goes with them.
TEST(UpdateCheck, StoppingBreaksOffAHangingFetchAndAnOpenQuestion) {
  ASSERT_TRUE(SUCCEEDED(LoadLanguage("English")));
  using Clock = std::chrono::steady_clock;
  {
    CLoopbackHttpServer slow;
    slow.Stall("/version.txt");
    Seen seen;
    UpdateCheckContext context = ContextFor(slow.Url("/version.txt"), "1.0.0.0", seen, true);
    context.timeoutMs = 30000;  // the program's own
    CUpdateCheckThread check;
    check.Start(std::move(context));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point stop = Clock::now();
    check.Stop();
    EXPECT_LT(Clock::now() - stop, std::chrono::seconds(5)) << "the stop waited for the fetch's time-out";
    EXPECT_TRUE(seen.log.empty());
    EXPECT_TRUE(seen.asked.empty());
  }
  {
    // The question's box from a helper that nobody answers; it says it is up by writing its process id.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("update-box-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path helper = folder / "box.sh", shown = folder / "shown";
    std::ofstream(helper) << "#!/bin/sh\necho $$ > " << shown.string() << "\nexec sleep 60\n";
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    setenv("ORNVIS_MSGBOX_HELPER", helper.c_str(), 1);
    CLoopbackHttpServer server;
    server.Put("/version.txt", "99.0.0.0");
    std::vector<std::string> logged, opened;
    UpdateCheckContext context = ProgramUpdateCheckContext([&logged](const std::string& t) { logged.push_back(t); });
    context.versionUrl = server.Url("/version.txt");
    context.open = [&opened](const std::string& t) {
      opened.push_back(t);
      return true;
    };
    CUpdateCheckThread check;
    check.Start(std::move(context));
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(shown) && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(shown)) << "the question was never asked";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pid_t box = 0;
    std::ifstream(shown) >> box;
    const Clock::time_point stop = Clock::now();
    check.Stop();
    EXPECT_LT(Clock::now() - stop, std::chrono::seconds(5)) << "the stop waited for an answer";
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(logged.empty());
    EXPECT_NE(box, 0);
    EXPECT_NE(kill(box, 0), 0) << "the question's box stayed up";
    unsetenv("ORNVIS_MSGBOX_HELPER");
    std::filesystem::remove_all(folder);
  }
}

}  // namespace
