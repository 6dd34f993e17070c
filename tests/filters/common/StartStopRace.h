#pragma once
// A source set up on one thread while another thread starts and stops its graph, as a program's dialog may set
// a source while its capture thread starts it. The setter must either finish before the streaming thread
// starts or refuse (VFW_E_NOT_STOPPED); anything it writes while that thread reads is a race the sanitizers
// report.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/graph/GraphInterfaces.h"

// Runs and stops the graph `starts` times on a thread of its own, a millisecond of streaming each time, and
// calls `set` on this thread until that thread is done; each result of `set` must be S_OK or
// VFW_E_NOT_STOPPED.
template <class Set>
void SetWhileAnotherThreadStartsAndStops(IMediaControl* control, int starts, Set set) {
  std::atomic<bool> done{false};
  std::atomic<int> failedStarts{0};
  std::thread starter([&] {
    for (int i = 0; i < starts; ++i) {
      if (FAILED(control->Run())) ++failedStarts;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      control->Stop();
    }
    done = true;
  });
  int calls = 0;
  while (!done) {
    const HRESULT hr = set(calls++);
    EXPECT_TRUE(hr == S_OK || hr == VFW_E_NOT_STOPPED) << "call " << calls << ": 0x" << std::hex << hr;
    if (hr != S_OK && hr != VFW_E_NOT_STOPPED) break;
  }
  starter.join();
  EXPECT_EQ(failedStarts, 0);
}
