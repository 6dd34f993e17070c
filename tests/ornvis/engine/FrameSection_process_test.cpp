// The writer and the shared reader in two processes, as the program and a camera client run them.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "ornvis/engine/FrameSection.h"
#include "filters/common/FrameSectionReader.h"
#include "platform/ipc/NamedMutex.h"
#include "tests/platform/ipc/ShmTestNames.h"

namespace {

constexpr int kNoHangMs = 30000;  // only a guard against a hang, never a timing check

// One byte at a time between parent and child, in both directions.
class Channel {
 public:
  Channel() {
    if (pipe(m_toChild) != 0 || pipe(m_toParent) != 0) m_ok = false;
  }
  ~Channel() {
    for (int fd : {m_toChild[0], m_toChild[1], m_toParent[0], m_toParent[1]}) close(fd);
  }
  bool ok() const { return m_ok; }
  bool SendToParent(char c) { return write(m_toParent[1], &c, 1) == 1; }
  bool SendToChild(char c) { return write(m_toChild[1], &c, 1) == 1; }
  int ReceiveInParent() { return Receive(m_toParent[0]); }
  int ReceiveInChild() { return Receive(m_toChild[0]); }

 private:
  static int Receive(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    if (poll(&p, 1, kNoHangMs) != 1 || read(fd, &c, 1) != 1) return -1;
    return c;
  }
  int m_toChild[2] = {-1, -1};
  int m_toParent[2] = {-1, -1};
  bool m_ok = true;
};

// Runs body in a forked child; its result is the child's exit code. The child never returns into the
// test framework.
pid_t Spawn(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<BYTE> Filled(std::size_t size, BYTE value) { return std::vector<BYTE>(size, value); }

bool Uniform(const std::vector<BYTE>& pixels, BYTE value) {
  return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(), [&](BYTE b) { return b == value; });
}

class FrameSectionProcess : public testing::Test {
 protected:
  void SetUp() override {
    m_names.Own(kFrameSectionName);
    m_names.Own(kFrameMutexName);
    shm_unlink(ShmObjectName(kFrameSectionName).c_str());
  }
  ShmNames m_names;
};

}  // namespace

// The child publishes frames whose size grows, shrinks and grows again, each step past the remap
// countdown, so the reader holds a view of the old size every time the section is replaced under it.
TEST_F(FrameSectionProcess, ReaderFollowsSizeChangesOfAnotherProcess) {
  struct Step {
    LONG w, h;
  };
  const std::vector<Step> steps = {{640, 480}, {1280, 720}, {320, 240}, {1280, 720}};
  Channel channel;
  ASSERT_TRUE(channel.ok());
  const pid_t child = Spawn([&] {
    FrameSectionWriter writer;
    if (!OpenFrameMutex(writer)) return 2;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      const auto data = Filled(static_cast<std::size_t>(steps[k].w) * steps[k].h * 3, static_cast<BYTE>(k + 1));
      for (int i = 0; i < 35; ++i) {
        PublishFrame(data.data(), static_cast<DWORD>(data.size()), SIZE{steps[k].w, steps[k].h}, 30, 1, writer);
      }
      if (!channel.SendToParent('p') || channel.ReceiveInChild() != 'c') return 3;
    }
    return 0;
  });
  ASSERT_GT(child, 0);

  CFrameSectionReader reader;
  SectionFrame frame;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "step " << k);
    ASSERT_EQ(channel.ReceiveInParent(), 'p');
    bool reached = false;
    for (int attempt = 0; attempt < 10 && !reached; ++attempt) {
      const auto result = reader.Read(frame);
      if (result != CFrameSectionReader::Result::NewFrame) continue;
      // Whatever is read is one whole frame of one size.
      ASSERT_EQ(frame.pixels.size(), static_cast<std::size_t>(frame.width) * frame.height * 3);
      ASSERT_TRUE(Uniform(frame.pixels, frame.pixels.front()));
      reached = frame.width == steps[k].w && frame.height == steps[k].h && frame.pixels.front() == k + 1;
    }
    EXPECT_TRUE(reached);
    EXPECT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);  // the new view is kept
    ASSERT_TRUE(channel.SendToChild('c'));
  }
  EXPECT_EQ(ExitCode(child), 0);
}

TEST_F(FrameSectionProcess, WriterKilledWhileHoldingTheMutexDoesNotBlockTheReader) {
  Channel channel;
  ASSERT_TRUE(channel.ok());
  const pid_t child = Spawn([&] {
    FrameSectionWriter writer;
    if (!OpenFrameMutex(writer)) return 2;
    const auto data = Filled(12, 5);
    PublishFrame(data.data(), 12, SIZE{2, 2}, 25, 0, writer);
    if (writer.m_hFrameMutex->Wait(INFINITE) != WAIT_OBJECT_0) return 3;
    channel.SendToParent('h');
    pause();
    return 0;
  });
  ASSERT_GT(child, 0);
  ASSERT_EQ(channel.ReceiveInParent(), 'h');
  CFrameSectionReader reader;
  SectionFrame frame;
  EXPECT_EQ(reader.Read(frame), CFrameSectionReader::Result::Unchanged);
  kill(child, SIGKILL);
  EXPECT_EQ(ExitCode(child), 128 + SIGKILL);

  ASSERT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);
  EXPECT_EQ(frame.pixels, Filled(12, 5));
}

// A writer that dies never marks its view for the readers. A reader that was keeping that view must still
// move on to the section of the next writer instead of showing the dead writer's last frame for ever.
TEST_F(FrameSectionProcess, ReaderMovesOnFromAWriterThatDied) {
  Channel channel;
  ASSERT_TRUE(channel.ok());
  const pid_t child = Spawn([&] {
    FrameSectionWriter writer;
    if (!OpenFrameMutex(writer)) return 2;
    const auto data = Filled(12, 5);
    for (int i = 0; i < 35; ++i) PublishFrame(data.data(), 12, SIZE{2, 2}, 25, 0, writer);
    channel.SendToParent('p');
    pause();
    return 0;
  });
  ASSERT_GT(child, 0);
  ASSERT_EQ(channel.ReceiveInParent(), 'p');
  CFrameSectionReader reader;
  SectionFrame frame;
  ASSERT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);  // past the countdown: view kept
  kill(child, SIGKILL);
  EXPECT_EQ(ExitCode(child), 128 + SIGKILL);

  FrameSectionWriter next;
  ASSERT_TRUE(OpenFrameMutex(next));
  // The same size as before, then another.
  for (const LONG side : {2, 3}) {
    const auto data = Filled(static_cast<std::size_t>(side) * side * 3, static_cast<BYTE>(side + 4));
    PublishFrame(data.data(), static_cast<DWORD>(data.size()), SIZE{side, side}, 25, 0, next);
    bool reached = false;
    for (int attempt = 0; attempt < 3 && !reached; ++attempt) {
      reached = reader.Read(frame) == CFrameSectionReader::Result::NewFrame && frame.pixels == data;
    }
    EXPECT_TRUE(reached) << side;
  }
}

// A reader in another process holding the mutex costs the writer a frame, never a stall.
TEST_F(FrameSectionProcess, WriterSkipsTheFrameWhileAnotherProcessHoldsTheMutex) {
  FrameSectionWriter writer;
  ASSERT_TRUE(OpenFrameMutex(writer));
  const auto first = Filled(12, 1);
  PublishFrame(first.data(), 12, SIZE{2, 2}, 25, 0, writer);

  Channel channel;
  ASSERT_TRUE(channel.ok());
  const pid_t child = Spawn([&] {
    auto mutex = CNamedMutex::Open(kFrameMutexName);
    if (!mutex || mutex->Wait(INFINITE) != WAIT_OBJECT_0) return 2;
    channel.SendToParent('h');
    if (channel.ReceiveInChild() != 'r') return 3;
    mutex->Release();
    return 0;
  });
  ASSERT_GT(child, 0);
  ASSERT_EQ(channel.ReceiveInParent(), 'h');
  const auto second = Filled(12, 2);
  const auto larger = Filled(27, 3);
  PublishFrame(second.data(), 12, SIZE{2, 2}, 25, 0, writer);
  PublishFrame(larger.data(), 27, SIZE{3, 3}, 25, 0, writer);
  ASSERT_TRUE(channel.SendToChild('r'));
  ASSERT_EQ(ExitCode(child), 0);

  CFrameSectionReader reader;
  SectionFrame frame;
  ASSERT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);
  EXPECT_EQ(frame.pixels, first);  // neither frame was written
  PublishFrame(second.data(), 12, SIZE{2, 2}, 25, 0, writer);
  ASSERT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);
  EXPECT_EQ(frame.pixels, second);
}
