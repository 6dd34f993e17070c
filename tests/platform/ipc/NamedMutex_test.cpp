/*
 * These tests check mutual exclusion, recursion, abandonment and creation races of CNamedMutex
 * within one process. Ownership belongs to a thread, so a competing owner has to be a second
 * thread, usually a HolderThread that takes the mutex through a handle of its own. ShmNames
 * supplies the names, and the object folder is listed to see which entries creation left there.
 */
#include "platform/ipc/NamedMutex.h"

#include <dirent.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/ipc/ShmTestNames.h"

namespace {

// Names in the objects' folder that start with prefix: what a test leaves behind.
std::vector<std::string> ShmEntriesStartingWith(const std::string& prefix) {
  std::vector<std::string> found;
  // A folder that cannot be opened counts as empty, so callers see a missing entry rather than an
  // error.
  if (DIR* dir = opendir(ShmObjectFolder().c_str())) {
    while (dirent* entry = readdir(dir)) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      if (std::string(entry->d_name).rfind(prefix, 0) == 0) found.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  return found;
}

// Holds the mutex on another thread until told to let go.
class HolderThread {
 public:
  explicit HolderThread(const std::string& name) {
    m_thread = std::thread([this, name] {
      auto mutex = CNamedMutex::Open(name);
      // The result is reported even when opening fails, so WaitHeld returns false instead of
      // blocking the test for good.
      m_held.set_value(mutex && mutex->Wait(INFINITE) == WAIT_OBJECT_0);
      m_letGo.get_future().wait();
      // Released on the thread that took it, as another thread does not own the mutex.
      if (mutex) mutex->Release();
    });
  }
  ~HolderThread() {
    // Needed before the join: if a failed ASSERT leaves the test early, the thread would otherwise
    // wait for m_letGo for ever.
    Release();
    m_thread.join();
  }
  // Can be called once per holder, because a promise hands out its future a single time and throws
  // on the second request.
  bool WaitHeld() { return m_held.get_future().get(); }
  void Release() {
    // Both a test and the destructor may call this. The exchange lets just the first set the
    // promise, since setting it twice throws.
    if (!m_released.exchange(true)) m_letGo.set_value();
  }

 private:
  std::promise<bool> m_held;
  std::promise<void> m_letGo;
  std::atomic<bool> m_released{false};
  std::thread m_thread;
};

}  // namespace

TEST(NamedMutex, OpenFindsOnlyWhatCreateMade) {
  ShmNames names;
  const std::string name = names.Make("m");
  EXPECT_EQ(CNamedMutex::Open(name), nullptr);
  auto created = CNamedMutex::Create(name);
  ASSERT_NE(created, nullptr);
  auto opened = CNamedMutex::Open(name);
  ASSERT_NE(opened, nullptr);
  // Published under its name only: no half-made object is left lying around.
  const std::string entry = ShmObjectName(name).substr(1);
  // Comparing with the whole list fails both when the entry is missing and when another name with
  // the same beginning is present.
  EXPECT_EQ(ShmEntriesStartingWith(entry), std::vector<std::string>{entry});
}

TEST(NamedMutex, HandlesOfOneNameExcludeEachOther) {
  ShmNames names;
  const std::string name = names.Make("m");
  auto mine = CNamedMutex::Create(name);
  ASSERT_NE(mine, nullptr);
  HolderThread holder(name);
  ASSERT_TRUE(holder.WaitHeld());
  EXPECT_EQ(mine->Wait(20), WAIT_TIMEOUT);
  holder.Release();
  EXPECT_EQ(mine->Wait(INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(mine->Release());
}

TEST(NamedMutex, OutlivesEveryHandleSoTheNextOpenerSharesIt) {
  ShmNames names;
  const std::string name = names.Make("m");
  ASSERT_NE(CNamedMutex::Create(name), nullptr);  // created and closed at once
  auto reader = CNamedMutex::Open(name);
  ASSERT_NE(reader, nullptr);
  // Creating over an existing name must join the object already there. If it made a new one, the
  // two handles would not both time out below while the holder has the mutex.
  auto nextWriter = CNamedMutex::Create(name);
  ASSERT_NE(nextWriter, nullptr);
  HolderThread holder(name);
  ASSERT_TRUE(holder.WaitHeld());
  EXPECT_EQ(reader->Wait(0), WAIT_TIMEOUT);
  EXPECT_EQ(nextWriter->Wait(0), WAIT_TIMEOUT);
}

TEST(NamedMutex, RecursiveForItsOwner) {
  ShmNames names;
  const std::string name = names.Make("m");
  auto mutex = CNamedMutex::Create(name);
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(mutex->Wait(0), WAIT_OBJECT_0);
  ASSERT_EQ(mutex->Wait(0), WAIT_OBJECT_0);
  EXPECT_TRUE(mutex->Release());
  // Still owned once: another thread cannot have it yet.
  auto other = std::async(std::launch::async, [&] { return CNamedMutex::Open(name)->Wait(0); });
  // The wait ran on a thread of its own. On this thread it would have succeeded as one more
  // recursive acquisition.
  EXPECT_EQ(other.get(), WAIT_TIMEOUT);
  EXPECT_TRUE(mutex->Release());
  EXPECT_FALSE(mutex->Release());  // not owned any more
}

TEST(NamedMutex, OwnerThreadEndingWhileHoldingAbandonsIt) {
  ShmNames names;
  const std::string name = names.Make("m");
  auto mutex = CNamedMutex::Create(name);
  ASSERT_NE(mutex, nullptr);
  // The handle must stay mapped while its owner ends, as it does when a process dies with it.
  DWORD taken = WAIT_FAILED;
  // The thread ends without releasing, and the join makes sure it is gone before the next wait.
  std::thread([&] { taken = mutex->Wait(0); }).join();
  ASSERT_EQ(taken, WAIT_OBJECT_0);
  EXPECT_EQ(mutex->Wait(1000), WAIT_ABANDONED);
  // WAIT_ABANDONED still grants ownership, so a release is due as after a normal wait.
  EXPECT_TRUE(mutex->Release());
  // Made consistent by that wait: from now on it is an ordinary mutex again.
  EXPECT_EQ(mutex->Wait(0), WAIT_OBJECT_0);
  EXPECT_TRUE(mutex->Release());
}

TEST(NamedMutex, CreatorsRacingForOneNameAllGetTheSameMutex) {
  ShmNames names;
  const std::string name = names.Make("m");
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // The threads spin until all eight have arrived, so that their Create calls collide as
      // closely as possible.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      auto mutex = CNamedMutex::Create(name);
      if (!mutex) return;
      ++created;
      for (int round = 0; round < 200; ++round) {
        if (mutex->Wait(INFINITE) != WAIT_OBJECT_0) return;
        // A nonzero old value means another thread is between the two counter steps. That would
        // happen if two creators had ended up with different mutexes, and 200 rounds per thread
        // give it many chances to show.
        if (inside.fetch_add(1) != 0) overlapped = true;
        inside.fetch_sub(1);
        mutex->Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), kThreads);
  EXPECT_FALSE(overlapped.load());
  // The creators that lost the race must not leave entries of their own behind.
  EXPECT_EQ(ShmEntriesStartingWith(ShmObjectName(name).substr(1)).size(), 1u);
}

TEST(NamedMutex, UnusableNamesGiveNoMutex) {
  for (const char* name : {"", "a/b"}) {
    // The name is streamed into the message because the loop would not otherwise show which one
    // failed.
    EXPECT_EQ(CNamedMutex::Create(name), nullptr) << name;
    EXPECT_EQ(CNamedMutex::Open(name), nullptr) << name;
  }
}
