#pragma once
// A counter drawn on the desktop of the test's display, for the tests that record the desktop and read the
// counter back from every recorded picture: how much desktop time passed between two pictures.
// Include after gtest: Xlib's macros clash with its names.
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/broadcast/SyntheticMedia.h"
#include "tests/platform/ui/XvfbFixture.h"

// The top-left of the desktop shows a counter that goes up every kCounterTickMs, drawn as the library tests
// draw their picture numbers (a row of black and white blocks, read back from every decoded picture). The
// whole desktop is recorded at the screen's size, so the blocks arrive in the frames as drawn. The painter
// keeps when it drew each count: a loaded machine stalls it now and then, and the time between two recorded
// pictures is then told by its draw times, not by the counts.
inline constexpr int kCounterTickMs = 20;  // the counter's wrap (1024 ticks) beyond the longest stall of a loaded machine
inline constexpr int kCounterWrap = 1 << kCounterBits;

class CDesktopCounter {
 public:
  CDesktopCounter() : m_thread([this] { Run(); }) {}
  ~CDesktopCounter() {
    m_stop = true;
    m_thread.join();
  }
  CDesktopCounter(const CDesktopCounter&) = delete;
  CDesktopCounter& operator=(const CDesktopCounter&) = delete;

  // The count drawn last (the number shown is it modulo kCounterWrap), -1 before the first.
  long Count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<long>(m_drawnMs.size()) - 1;
  }
  // When each count was drawn, in milliseconds since the painter started; index = count.
  std::vector<double> DrawnMs() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_drawnMs;
  }

 private:
  void Run() {
    Display* display = XOpenDisplay(TestDisplay().c_str());
    if (display == nullptr) return;
    const Window root = DefaultRootWindow(display);
    GC gc = XCreateGC(display, root, 0, nullptr);
    XSetSubwindowMode(display, gc, IncludeInferiors);
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    for (int count = 0; !m_stop; ++count) {
      for (int bit = 0; bit < kCounterBits; ++bit) {
        XSetForeground(display, gc, (count % kCounterWrap) & (1 << bit) ? 0xFFFFFF : 0x000000);
        XFillRectangle(display, root, gc, bit * kCounterBlock, 0, kCounterBlock, kCounterBlock);
      }
      XSync(display, False);
      {
        std::lock_guard<std::mutex> hold(m_lock);
        m_drawnMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      next += std::chrono::milliseconds(kCounterTickMs);
      std::this_thread::sleep_until(next);
    }
    XFreeGC(display, gc);
    XCloseDisplay(display);
  }

  std::atomic<bool> m_stop{false};
  mutable std::mutex m_lock;
  std::vector<double> m_drawnMs;
  std::thread m_thread;  // last: it runs on the members above
};


// The counters of consecutive pictures as steps of kCounterTickMs, the counter's wrap undone.
inline std::vector<int> CounterSteps(const std::vector<int>& numbers) {
  std::vector<int> steps;
  for (std::size_t i = 1; i < numbers.size(); ++i)
    steps.push_back(((numbers[i] - numbers[i - 1]) % kCounterWrap + kCounterWrap) % kCounterWrap);
  return steps;
}
