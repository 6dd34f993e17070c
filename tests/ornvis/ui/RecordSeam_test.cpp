// The seam of a recording between two numbered files: buffers offered while one part is finished are held
// and written into the next part before any newer one, none lost and none twice; the hold keeps to its limit
// and never makes the offering thread wait for a part.
#include "ornvis/ui/RecordSeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A part that keeps what it is given; its write can be held up until the test lets it go on.
class CFakePart : public ISeamTarget {
 public:
  struct Written {
    SeamStream stream;
    std::int64_t stamp;
  };
  bool WriteBuffer(SeamStream stream, BYTE* data, LONG length, std::int64_t stamp) override {
    std::unique_lock<std::mutex> lock(m_lock);
    EXPECT_EQ(length, kLength);
    EXPECT_EQ(data[0], static_cast<BYTE>(stamp));  // the bytes held are the bytes offered
    ++m_nEntered;
    if (m_bBlocked) m_nMostWaiting = std::max(m_nMostWaiting, ++m_nWaiting);
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_bBlocked; });
    if (m_nWaiting > 0) --m_nWaiting;
    written.push_back({stream, stamp});
    return true;
  }
  // The most writers that waited in this part's held-up write at once. The seam writes the held buffers
  // from one thread; a second writer is a streaming thread waiting for the part, with a live buffer that
  // went in while held ones were still to be written.
  int MostWaiting() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nMostWaiting;
  }
  void Block(bool blocked) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bBlocked = blocked;
    m_changed.notify_all();
  }
  // False when no write came within the limit.
  bool WaitUntilEntered(int count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, limit, [&] { return m_nEntered >= count; });
  }
  std::vector<std::int64_t> Stamps(SeamStream stream) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::int64_t> stamps;
    for (const Written& w : written)
      if (w.stream == stream) stamps.push_back(w.stamp);
    return stamps;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return written.size();
  }

  static constexpr LONG kLength = 100;
  std::vector<Written> written;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_bBlocked = false;
  int m_nEntered = 0;
  int m_nWaiting = 0;
  int m_nMostWaiting = 0;
};

// A bound for what any machine does in a blink, however loaded: a wait that reaches it has met a fault.
constexpr auto kNeverThatSlow = 30s;

void Offer(CRecordSeam& seam, SeamStream stream, std::int64_t stamp) {
  std::vector<BYTE> buffer(CFakePart::kLength, static_cast<BYTE>(stamp));
  seam.Offer(stream, buffer.data(), CFakePart::kLength, stamp);
}

// The first part takes buffers from its library's start on; until then they are dropped, as the library
// itself would drop them.
void StartFirstPart(CRecordSeam& seam, CFakePart& part) {
  seam.Attach(&part);
  seam.Ready();
  std::int64_t probe = -1000;
  const auto end = std::chrono::steady_clock::now() + kNeverThatSlow;
  while (part.Count() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the first part took no buffer once it was ready";
    Offer(seam, SeamStream::Video, probe--);
    std::this_thread::sleep_for(1ms);
  }
}

// What two parts were given of one stream, against what was offered: every stamp from the first the first
// part took to the last offered, once, in order. Empty when so; else where it went wrong.
std::string OrderFault(const std::vector<std::int64_t>& first, const std::vector<std::int64_t>& second,
                       std::int64_t offered) {
  if (first.empty() || second.empty()) return "a part took none of the stream's buffers";
  std::vector<std::int64_t> all = first;
  all.insert(all.end(), second.begin(), second.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] != all[0] + static_cast<std::int64_t>(i)) {
      return "stamp " + std::to_string(all[i]) + " came where " + std::to_string(all[0] + static_cast<std::int64_t>(i)) +
             " belonged (" + (i < first.size() ? "first" : "second") + " part, buffer " + std::to_string(i) + ")";
    }
  }
  if (all.back() + 1 != offered)
    return "the last stamp written is " + std::to_string(all.back()) + ", the last offered " + std::to_string(offered - 1);
  return {};
}

TEST(RecordSeamOrder, EveryStampOnceInOrderAcrossTheSeamAndEachFaultRejected) {
  struct Case {
    const char* label;
    std::vector<std::int64_t> first, second;
    std::int64_t offered;
    bool sound;
  } cases[] = {
      {"in order", {3, 4, 5}, {6, 7, 8, 9}, 10, true},
      {"a live buffer ahead of the held ones", {3, 4, 5}, {9, 6, 7, 8}, 10, false},
      {"live buffers between held ones", {3, 4, 5}, {6, 8, 7, 9}, 10, false},
      {"one lost at the seam", {3, 4, 5}, {7, 8, 9}, 10, false},
      {"one written into both parts", {3, 4, 5}, {5, 6, 7, 8, 9}, 10, false},
      {"the last offered never written", {3, 4, 5}, {6, 7, 8}, 10, false},
      {"nothing in the next part", {3, 4, 5}, {}, 6, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrderFault(c.first, c.second, c.offered).empty(), c.sound) << c.label;
  }
}

TEST(RecordSeam, WhatTwoStreamsOfferWhileAPartIsFinishedGoesFirstIntoTheNextPartNoneLostNoneTwice) {
  std::vector<std::string> log;
  CRecordSeam seam(1 << 20, [&](const std::string& line) { log.push_back(line); });
  CFakePart first, second;
  ASSERT_NO_FATAL_FAILURE(StartFirstPart(seam, first));
  const std::size_t probes = first.Count();

  // Two streaming threads, as the picture and the sound have, offering stamps 0, 1, 2, ... without pause.
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> offered[2] = {0, 0};
  auto stream = [&](SeamStream kind) {
    for (std::int64_t stamp = 0; !stop; ++stamp) {
      Offer(seam, kind, stamp);
      offered[static_cast<int>(kind)] = stamp + 1;
      std::this_thread::sleep_for(100us);
    }
  };
  // Each phase lasts until both streams have offered a few more buffers in it, however slowly the machine
  // runs their threads: a phase timed by the clock alone may pass with one stream not offering at all. A
  // streaming thread that waits in the part's held-up write offers nothing more: the phase then ends at once
  // with that fault, and a phase that never ends fails at the bound, instead of hanging the test.
  auto bothStreamsOfferMore = [&](std::int64_t more) -> std::string {
    const std::int64_t video0 = offered[0], audio0 = offered[1];
    const auto end = std::chrono::steady_clock::now() + kNeverThatSlow;
    while (offered[0] < video0 + more || offered[1] < audio0 + more) {
      if (second.MostWaiting() > 1)
        return "a streaming thread waits in the next part's write: a live buffer went in before the held ones";
      if (std::chrono::steady_clock::now() > end) {
        return "in " + std::to_string(kNeverThatSlow.count()) + " s the picture offered " +
               std::to_string(offered[0] - video0) + " and the sound " + std::to_string(offered[1] - audio0) +
               " of " + std::to_string(more) + " buffers";
      }
      std::this_thread::sleep_for(1ms);
    }
    return {};
  };
  std::thread video(stream, SeamStream::Video), audio(stream, SeamStream::Audio);
  // Each step runs only while those before it went as they should.
  std::string fault = bothStreamsOfferMore(20);
  if (fault.empty()) {
    seam.Detach();                     // the first part is being finished
    fault = bothStreamsOfferMore(30);  // its library stops, unloads, the next one loads
  }
  if (fault.empty()) {
    second.Block(true);  // and writes slowly at first, while the streams go on
    seam.Attach(&second);
    seam.Ready();
    if (!second.WaitUntilEntered(1, kNeverThatSlow)) fault = "the next part was given nothing once it was ready";
  }
  if (fault.empty()) fault = bothStreamsOfferMore(10);
  second.Block(false);
  if (fault.empty()) fault = bothStreamsOfferMore(30);
  stop = true;
  video.join();
  audio.join();
  seam.Finish(&second, 1000);
  EXPECT_EQ(fault, "");

  for (SeamStream kind : {SeamStream::Video, SeamStream::Audio}) {
    std::vector<std::int64_t> a = first.Stamps(kind);
    if (kind == SeamStream::Video) a.erase(a.begin(), a.begin() + static_cast<long>(probes));
    EXPECT_EQ(OrderFault(a, second.Stamps(kind), offered[static_cast<int>(kind)].load()), "")
        << (kind == SeamStream::Video ? "picture" : "sound");
  }
  EXPECT_GT(seam.PicturesHeld(), 0u);
  EXPECT_EQ(seam.PicturesDropped(), 0u);
  EXPECT_EQ(seam.HeldBytes(), 0u);
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log[0].find("held while a file was finished"), std::string::npos) << log[0];
}

TEST(RecordSeam, TheHoldKeepsToItsLimitWhileTheNextPartIsSlowAndTheOfferNeverWaits) {
  std::vector<std::string> log;
  CRecordSeam seam(10 * CFakePart::kLength, [&](const std::string& line) { log.push_back(line); });
  CFakePart first, second;
  ASSERT_NO_FATAL_FAILURE(StartFirstPart(seam, first));
  seam.Detach();
  for (std::int64_t stamp = 1; stamp <= 12; ++stamp) Offer(seam, SeamStream::Video, stamp);
  EXPECT_EQ(seam.PicturesHeld(), 10u);
  EXPECT_EQ(seam.PicturesDropped(), 2u);

  // The next part takes the first held picture and stays in its write: the offering thread (this one)
  // goes on regardless, into the room that picture left.
  second.Block(true);
  seam.Attach(&second);
  seam.Ready();
  ASSERT_TRUE(second.WaitUntilEntered(1, kNeverThatSlow)) << "the next part was given nothing once it was ready";
  for (std::int64_t stamp = 13; stamp <= 15; ++stamp) Offer(seam, SeamStream::Video, stamp);
  EXPECT_EQ(seam.PicturesDropped(), 4u);
  EXPECT_EQ(seam.HeldBytes(), 10u * CFakePart::kLength);
  second.Block(false);
  seam.Finish(&second, 1000);
  EXPECT_EQ(second.Stamps(SeamStream::Video), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13}));
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("11 pictures and 0 sound blocks held"), std::string::npos) << log.back();
  EXPECT_NE(log.back().find("4 pictures and 0 sound blocks dropped"), std::string::npos) << log.back();
}

TEST(RecordSeam, BuffersBeforeTheFirstStartAndWhilePausedGoNowhere) {
  CRecordSeam seam(1 << 20, nullptr);
  CFakePart first, second;
  for (std::int64_t stamp = 1; stamp <= 3; ++stamp) Offer(seam, SeamStream::Video, stamp);
  EXPECT_EQ(seam.PicturesOffered(), 0u);
  ASSERT_NO_FATAL_FAILURE(StartFirstPart(seam, first));
  const std::size_t taken = first.Count();
  seam.m_bPaused = true;
  Offer(seam, SeamStream::Video, 4);
  Offer(seam, SeamStream::Audio, 4);
  seam.Detach();
  Offer(seam, SeamStream::Video, 5);  // paused over the seam: not held either
  EXPECT_EQ(first.Count(), taken);
  EXPECT_EQ(seam.PicturesHeld(), 0u);
  seam.m_bPaused = false;
  Offer(seam, SeamStream::Video, 6);
  seam.Attach(&second);
  seam.Ready();
  seam.Finish(&second, 1000);
  EXPECT_EQ(second.Stamps(SeamStream::Video), std::vector<std::int64_t>{6});
}

TEST(RecordSeam, AtTheEndWhatIsHeldGoesIntoAPartThatBecomesReadyAndIsDroppedOtherwise) {
  const struct {
    bool becomesReady;
    std::size_t written;
  } cases[] = {{true, 3}, {false, 0}};
  for (const auto& c : cases) {
    CRecordSeam seam(1 << 20, nullptr);
    CFakePart first, second;
    ASSERT_NO_FATAL_FAILURE(StartFirstPart(seam, first));
    seam.Detach();
    for (std::int64_t stamp = 1; stamp <= 3; ++stamp) Offer(seam, SeamStream::Audio, stamp);
    seam.Attach(&second);
    std::thread library;
    if (c.becomesReady) library = std::thread([&] {
      std::this_thread::sleep_for(20ms);
      seam.Ready();
    });
    seam.Finish(&second, c.becomesReady ? 5000 : 50);
    if (library.joinable()) library.join();
    EXPECT_EQ(second.Count(), c.written) << c.becomesReady;
    EXPECT_EQ(seam.PicturesDropped(), 0u);
    EXPECT_EQ(seam.HeldBytes(), 0u);
    // Nothing written into a part after Finish, even when its library says it is ready afterwards.
    seam.Ready();
    Offer(seam, SeamStream::Audio, 9);
    EXPECT_EQ(second.Count(), c.written);
  }
}

}  // namespace
