#include "broadcast/OutputRtmpQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
std::unique_ptr<FLVSTRUCT> Tag(std::int64_t dts, bool video) {
  auto tag = std::make_unique<FLVSTRUCT>();
  tag->start.assign(16, 0);
  tag->length = 16;
  tag->dts = dts;
  tag->isVideo = video;
  return tag;
}

TEST(OutputRTMPQueue, TagsLeaveByIncreasingDtsWhateverTheyCameIn) {
  OutputRTMPQueue queue;
  for (std::int64_t dts : {80, 0, 40, 23, 46, 40, 120, 0}) ASSERT_TRUE(queue.AddTag(Tag(dts, dts % 40 == 0)));
  EXPECT_EQ(queue.GetSize(), 8);
  EXPECT_EQ(queue.GetVideoCount(), 6);
  EXPECT_EQ(queue.GetPacket(0), nullptr) << "n <= 0 gives nothing";
  std::vector<std::int64_t> order;
  while (auto tag = queue.GetPacket(1)) order.push_back(tag->dts);
  EXPECT_EQ(order, (std::vector<std::int64_t>{0, 0, 23, 40, 40, 46, 80, 120}));
  EXPECT_EQ(queue.GetVideoCount(), 0);
  EXPECT_EQ(queue.GetPacketUnlimit(), nullptr);
}

TEST(OutputRTMPQueue, EmptyTagsAreRefusedAndClearEmptiesEverything) {
  OutputRTMPQueue queue;
  EXPECT_FALSE(queue.AddTag(std::make_unique<FLVSTRUCT>()));
  EXPECT_FALSE(queue.AddPacket(nullptr, nullptr, 0));
  queue.AddTag(Tag(1, true));
  queue.AddTag(Tag(2, false));
  queue.ClearRTMPBuffer();
  EXPECT_EQ(queue.GetSize(), 0);
  EXPECT_EQ(queue.GetVideoCount(), 0);
}

TEST(OutputRTMPQueue, VideoCountStaysRightUnderConcurrentAddAndRemove) {
  OutputRTMPQueue queue;
  std::thread producer([&] {
    for (int i = 0; i < 2000; ++i) queue.AddTag(Tag(i, i % 2 == 0));
  });
  int taken = 0, video = 0;
  while (taken < 2000) {
    if (auto tag = queue.GetPacketUnlimit()) {
      ++taken;
      video += tag->isVideo ? 1 : 0;
    }
  }
  producer.join();
  EXPECT_EQ(video, 1000);
  EXPECT_EQ(queue.GetVideoCount(), 0);
}

TEST(GetTimePause, SleepShrinksWithTheQueueDepth) {
  struct Case {
    int queued, fps, ms;
  } cases[] = {{0, 25, 100}, {4, 25, 100}, {5, 25, 50},   {9, 30, 50}, {10, 25, 20}, {49, 25, 20},
               {50, 25, 10}, {99, 60, 10}, {100, 25, 5},  {199, 60, 5}, {200, 25, 0}, {5000, 60, 0},
               {0, 31, 50},  {5, 60, 25},  {10, 60, 10}};
  for (const Case& c : cases) EXPECT_EQ(GetTimePause(c.queued, c.fps), c.ms) << c.queued << " tags at " << c.fps;
}
}  // namespace
