// The camera in this process serving what the program's writer publishes from another process: the
// placeholder until frames come, the frames (letterboxed into the negotiated size) through size changes in
// both directions, the previous frame while the writer holds the mutex too long, and frames again after a
// writer died holding it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "platform/dshow/core/MediaGuids.h"
#include "tests/filters/feedgate/FeedgateTestCamera.h"

extern char** environ;

namespace {

// The writer program, driven line by line through pipes.
class CWriterProcess {
 public:
  CWriterProcess() {
    int toChild[2];
    int fromChild[2];
    EXPECT_EQ(pipe(toChild), 0);
    EXPECT_EQ(pipe(fromChild), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    char* argv[] = {const_cast<char*>(ORN_FEEDGATE_WRITER), nullptr};
    EXPECT_EQ(posix_spawn(&m_pid, ORN_FEEDGATE_WRITER, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    m_in = fdopen(toChild[1], "w");
    m_out = fdopen(fromChild[0], "r");
  }
  ~CWriterProcess() {
    if (m_in != nullptr) fclose(m_in);
    if (m_out != nullptr) fclose(m_out);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }
  // Sends one command and waits for its answer.
  bool Do(const std::string& command) {
    fprintf(m_in, "%s\n", command.c_str());
    fflush(m_in);
    char answer[16] = {};
    return fgets(answer, sizeof answer, m_out) != nullptr && std::string(answer) == "ok\n";
  }
  bool Publish(int w, int h, int value) {
    return Do("publish " + std::to_string(w) + " " + std::to_string(h) + " 25 " + std::to_string(value));
  }
  void Kill() {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  FILE* m_in = nullptr;
  FILE* m_out = nullptr;
};

// A uniform grey placeholder: whatever its size, it shows as rows of one value.
std::string GreyPlaceholderFolder() {
  std::string folder = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                       "/feedgate-section-XXXXXX";
  EXPECT_NE(mkdtemp(folder.data()), nullptr);
  folder += "/";
  EXPECT_TRUE(cv::imwrite(folder + "Filter.png", cv::Mat(30, 40, CV_8UC3, cv::Scalar(64, 64, 64))));
  return folder;
}

// A camera negotiated at 640 x 480 before anything was published.
struct VgaCamera {
  const std::string folder = GreyPlaceholderFolder();
  CTestCamera camera{folder};
  VgaCamera() { EXPECT_EQ(camera.Pin()->SetFrameSize(640, 480), S_OK); }
  ~VgaCamera() { std::filesystem::remove_all(folder); }
  std::vector<int> Rows() { return RowValues(camera.Sample(), 640, 480); }
};

}  // namespace

TEST(FeedgateSection, ServesAnotherProcesssFramesThroughSizeChangesInBothDirections) {
  VgaCamera vga;
  EXPECT_EQ(vga.Rows(), std::vector<int>(480, 64)) << "the placeholder while nothing is published";
  CWriterProcess writer;
  EXPECT_EQ(vga.Rows(), std::vector<int>(480, 64)) << "a writer that has published nothing yet";
  struct Step {
    int w, h, value;
    std::vector<int> rows;
  };
  const Step steps[] = {
      {640, 480, 10, std::vector<int>(480, 10)},  {1280, 720, 20, BarredRows(480, 60, 20)},
      {320, 240, 30, std::vector<int>(480, 30)},  {1920, 1080, 40, BarredRows(480, 60, 40)},
      {160, 90, 50, BarredRows(480, 60, 50)},     {2048, 1536, 60, std::vector<int>(480, 60)},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    ASSERT_TRUE(writer.Publish(s.w, s.h, s.value));
    EXPECT_EQ(vga.Rows(), s.rows);
    EXPECT_EQ(vga.Rows(), s.rows) << "again from the same section";
  }
}

TEST(FeedgateSection, WhileTheWriterHoldsTheMutexThePreviousFrameIsServed) {
  VgaCamera vga;
  CWriterProcess writer;
  ASSERT_TRUE(writer.Publish(640, 480, 10));
  EXPECT_EQ(vga.Rows(), std::vector<int>(480, 10));
  ASSERT_TRUE(writer.Do("lock"));
  ASSERT_TRUE(writer.Publish(640, 480, 20));  // the writer's own lock is recursive
  EXPECT_EQ(vga.Rows(), std::vector<int>(480, 10)) << "the wait gives up after 40 ms";
  EXPECT_EQ(vga.Rows(), std::vector<int>(480, 10));
  ASSERT_TRUE(writer.Do("unlock"));
  EXPECT_EQ(vga.Rows(), std::vector<int>(480, 20));
}

TEST(FeedgateSection, AWriterKilledHoldingTheMutexNeitherBlocksNorStopsTheNextWriter) {
  VgaCamera vga;
  {
    CWriterProcess writer;
    ASSERT_TRUE(writer.Publish(1280, 720, 10));
    ASSERT_TRUE(writer.Do("lock"));
    writer.Kill();
  }
  // The dead writer's mutex is handed over as abandoned: its last frame is still served.
  EXPECT_EQ(vga.Rows(), BarredRows(480, 60, 10));
  CWriterProcess next;
  ASSERT_TRUE(next.Publish(640, 480, 30));
  EXPECT_EQ(vga.Rows(), std::vector<int>(480, 30));
}
