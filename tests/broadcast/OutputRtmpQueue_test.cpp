/*
 * Exercises the queue that merges sound and picture tags into one stream ordered by dts. Tags
 * built in memory go in through AddTag; GetPacket and GetPacketUnlimit are tried without declaring
 * any streams, whereas WaitForPacket is tried after ExpectStreams has said which streams to wait
 * for. With both expected, a tag is held until the other stream has queued one at least as late,
 * or has been silent too long. The last test covers the pause chosen from queue depth and frame
 * rate.
 */
#include "broadcast/OutputRtmpQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {
// The 16 zero bytes are there because AddTag refuses a tag without data; the tests look only at
// dts and the video flag.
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
  // Multiples of 40 count as video, which makes six; 23 and 46 are sound. The repeated 0 and 40
  // show that equal stamps are both kept.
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
  // A null here only means the producer is behind, so the loop counts tags instead of stopping at
  // the first null. Even i are video, hence 1000 of 2000.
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

// The sender's take: a tag leaves at once unless the other stream may still queue an earlier one.
std::vector<std::int64_t> TakeAll(OutputRTMPQueue& queue) {
  // With a zero wait, null means that nothing may leave yet; held tags stay queued for the next
  // call.
  std::vector<std::int64_t> taken;
  while (auto tag = queue.WaitForPacket(std::chrono::milliseconds(0))) taken.push_back(tag->dts);
  return taken;
}

TEST(OutputRTMPQueue, ATagWaitsUntilTheOtherStreamHasCaughtUpWithIt) {
  OutputRTMPQueue queue;
  queue.ExpectStreams(true, true);
  queue.AddTag(Tag(0, true));
  EXPECT_TRUE(TakeAll(queue).empty()) << "no sound yet: a sound tag at 0 may still come";
  queue.AddTag(Tag(0, false));
  queue.AddTag(Tag(23, false));
  EXPECT_EQ(TakeAll(queue), (std::vector<std::int64_t>{0, 0})) << "23 waits for the picture after 0";
  // The encoder may hand over sound ahead of a picture that is earlier than that sound.
  queue.AddTag(Tag(46, false));
  queue.AddTag(Tag(33, true));
  // Sound has reached 46 and picture 33, so 23 and 33 may go, but 46 must wait: a picture at 40,
  // say, could still come. The picture at 66 then frees 46 and is itself held.
  EXPECT_EQ(TakeAll(queue), (std::vector<std::int64_t>{23, 33}));
  queue.AddTag(Tag(66, true));
  EXPECT_EQ(TakeAll(queue), (std::vector<std::int64_t>{46}));
  EXPECT_EQ(queue.GetSize(), 1);
}

TEST(OutputRTMPQueue, WithOneStreamEveryTagLeavesAtOnce) {
  OutputRTMPQueue queue;
  queue.ExpectStreams(true, false);
  for (std::int64_t dts : {0, 33, 66}) queue.AddTag(Tag(dts, true));
  EXPECT_EQ(TakeAll(queue), (std::vector<std::int64_t>{0, 33, 66}));
}

TEST(OutputRTMPQueue, AStreamThatStoppedHoldsTheOtherBackOnlyForAWhile) {
  OutputRTMPQueue queue;
  queue.ExpectStreams(true, true);
  queue.AddTag(Tag(0, false));
  queue.AddTag(Tag(0, true));
  queue.AddTag(Tag(33, true));
  EXPECT_EQ(TakeAll(queue), (std::vector<std::int64_t>{0, 0}));
  const auto start = std::chrono::steady_clock::now();
  // The timeout is four times the stall limit, so a tag coming back means the limit released it,
  // not that the wait ran out.
  auto tag = queue.WaitForPacket(OutputRTMPQueue::kStalledStream * 4);
  ASSERT_NE(tag, nullptr) << "the picture goes once the sound has been silent for the limit";
  EXPECT_EQ(tag->dts, 33);
  EXPECT_GE(std::chrono::steady_clock::now() - start, OutputRTMPQueue::kStalledStream / 2);
}

// The pairs sit on both sides of each depth step: 4 and 5, 9 and 10, 49 and 50, 99 and 100, 199
// and 200. A rate of 30 still gets the longer pauses and 31 the shorter ones; from 50 tags on, the
// cases at 25 and 60 share one scale.
TEST(GetTimePause, SleepShrinksWithTheQueueDepth) {
  struct Case {
    int queued, fps, ms;
  } cases[] = {{0, 25, 100}, {4, 25, 100}, {5, 25, 50},   {9, 30, 50}, {10, 25, 20}, {49, 25, 20},
               {50, 25, 10}, {99, 60, 10}, {100, 25, 5},  {199, 60, 5}, {200, 25, 0}, {5000, 60, 0},
               {0, 31, 50},  {5, 60, 25},  {10, 60, 10}};
  for (const Case& c : cases) EXPECT_EQ(GetTimePause(c.queued, c.fps), c.ms) << c.queued << " tags at " << c.fps;
}
}  // namespace
