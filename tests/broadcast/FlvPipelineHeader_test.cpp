// The RTMP sender's first header, built on the sender's thread from the encode pipeline while the encoder
// thread may end and free that pipeline at the same moment (a failed start of the encode loop, or its end).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "broadcast/BroadcastExports.h"
#include "broadcast/BroadcastGlobals.h"
#include "broadcast/FlvTag.h"
#include "broadcast/InitMpeg.h"
#include "broadcast/Pipeline.h"

namespace {

void IgnoreLog(void*, const char*) {}

class FlvPipelineHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    // A log callback with no session started: the library's lines are dropped, not printed.
    g_CallbackLog = &IgnoreLog;
    g_flagStart = false;
    g_flagExitMpegInternal = false;
    BroadcastParameters block(nullptr, nullptr);
    block.nMode = MODE_BROADCAST;
    block.iWidth = 64;
    block.iHeight = 48;
    block.flagDisableAudio = false;
    ASSERT_EQ(InitParameters(&block), 1);
  }
  void TearDown() override {
    FreePipeline();
    g_CallbackLog = nullptr;
  }
};

// Each round the encoder thread builds and opens the pipeline, says it is ready (as the encode loop does
// before it may fail) and frees it at once, while the sender builds its header over and over. Every header
// is either whole or empty; the sanitizers see any read of what the other thread freed.
TEST_F(FlvPipelineHeader, BuildsAWholeOrEmptyHeaderWhileTheEncoderFreesThePipeline) {
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(InitMpeg(), 0);
    ASSERT_EQ(Transcode_init(), 0);
    std::atomic<bool> ready{false};
    std::atomic<int> whole{0};
    std::thread sender([&] {
      while (!ready.load()) std::this_thread::yield();
      for (;;) {
        std::unique_ptr<FLVSTRUCT> header = MakeDefaultBuffer();
        if (header->length == 0) break;
        // The script tag first, then the AVC and AAC sequence headers.
        EXPECT_EQ(header->start[0], 0x12);
        EXPECT_GT(header->length, 100);
        ++whole;
      }
    });
    ready = true;
    if (round % 2 == 1) std::this_thread::yield();  // both orders: freed before and during the reads
    FreePipeline();
    sender.join();
    EXPECT_TRUE(output_streams.empty());
    if (HasFailure()) break;
  }
}

}  // namespace
