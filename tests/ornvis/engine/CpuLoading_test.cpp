// The processor meter of the status line against the machine it runs on.
#include "ornvis/engine/CpuLoading.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Every processor kept busy between two readings: the second shows the machine (nearly) fully loaded. The
// meter reads the whole machine, so each spinner is placed on a processor of its own, also where this
// process was started limited to fewer (taskset); where the system refuses that, it spins where it may.
TEST(CpuLoading, EveryProcessorBusyReadsAsANearlyFullLoad) {
  GetCpuLoading();
  std::atomic<bool> stop{false};
  std::vector<std::thread> spinners;
  const long count = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  for (long i = 0; i < count; ++i) {
    spinners.emplace_back([&stop, i] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(static_cast<int>(i), &one);
      pthread_setaffinity_np(pthread_self(), sizeof one, &one);
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  GetCpuLoading();  // from here on every processor is busy
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const int busy = GetCpuLoading();
  stop = true;
  for (std::thread& spinner : spinners) spinner.join();
  EXPECT_GE(busy, 85);
  EXPECT_LE(busy, 100);
}

// Readings taken back to back cover next to no time: one of them at least finds the counters unchanged and
// reads 0, where a reading over a longer span (since the machine started, say) shows what the machine did.
TEST(CpuLoading, BackToBackReadingsCoverOnlyTheTimeBetweenThem) {
  GetCpuLoading();
  bool unchanged = false;
  for (int i = 0; i < 1000 && !unchanged; ++i) unchanged = GetCpuLoading() == 0;
  EXPECT_TRUE(unchanged);
}

}  // namespace
