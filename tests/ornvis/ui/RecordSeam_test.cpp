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
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_bBlocked; });
    written.push_back({stream, stamp});
    return true;
  }
  void Block(bool blocked) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bBlocked = blocked;
    m_changed.notify_all();
  }
  void WaitUntilEntered(int count) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_nEntered >= count; });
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
};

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
  while (part.Count() == 0) {
    Offer(seam, SeamStream::Video, probe--);
    std::this_thread::sleep_for(1ms);
  }
}

TEST(RecordSeam, WhatTwoStreamsOfferWhileAPartIsFinishedGoesFirstIntoTheNextPartNoneLostNoneTwice) {
  std::vector<std::string> log;
  CRecordSeam seam(1 << 20, [&](const std::string& line) { log.push_back(line); });
  CFakePart first, second;
  StartFirstPart(seam, first);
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
  // runs their threads: a phase timed by the clock alone may pass with one stream not offering at all.
  auto bothStreamsOfferMore = [&](std::int64_t more) {
    const std::int64_t video0 = offered[0], audio0 = offered[1];
    while (offered[0] < video0 + more || offered[1] < audio0 + more) std::this_thread::sleep_for(1ms);
  };
  std::thread video(stream, SeamStream::Video), audio(stream, SeamStream::Audio);
  bothStreamsOfferMore(20);
  seam.Detach();            // the first part is being finished
  bothStreamsOfferMore(30);  // its library stops, unloads, the next one loads
  second.Block(true);       // and writes slowly at first, while the streams go on
  seam.Attach(&second);
  seam.Ready();
  second.WaitUntilEntered(1);
  bothStreamsOfferMore(10);
  second.Block(false);
  bothStreamsOfferMore(30);
  stop = true;
  video.join();
  audio.join();
  seam.Finish(&second, 1000);

  for (SeamStream kind : {SeamStream::Video, SeamStream::Audio}) {
    std::vector<std::int64_t> a = first.Stamps(kind), b = second.Stamps(kind);
    if (kind == SeamStream::Video) a.erase(a.begin(), a.begin() + static_cast<long>(probes));
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    std::vector<std::int64_t> all = a;
    all.insert(all.end(), b.begin(), b.end());
    // Every stamp from the first the first part took to the last offered, once, in order.
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], all[0] + static_cast<std::int64_t>(i)) << i;
    EXPECT_EQ(all.back() + 1, offered[static_cast<int>(kind)].load());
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
  StartFirstPart(seam, first);
  seam.Detach();
  for (std::int64_t stamp = 1; stamp <= 12; ++stamp) Offer(seam, SeamStream::Video, stamp);
  EXPECT_EQ(seam.PicturesHeld(), 10u);
  EXPECT_EQ(seam.PicturesDropped(), 2u);

  // The next part takes the first held picture and stays in its write: the offering thread (this one)
  // goes on regardless, into the room that picture left.
  second.Block(true);
  seam.Attach(&second);
  seam.Ready();
  second.WaitUntilEntered(1);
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
  StartFirstPart(seam, first);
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
    StartFirstPart(seam, first);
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
