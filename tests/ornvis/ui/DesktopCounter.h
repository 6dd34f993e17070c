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

#include "tests/broadcast/MediaProbe.h"
#include "tests/broadcast/SyntheticMedia.h"
#include "tests/platform/ui/XvfbFixture.h"

// The top-left of the desktop shows a counter that goes up every kCounterTickMs, drawn as the library tests
// draw their picture numbers (a row of black and white blocks, read back from every decoded picture). The
// whole desktop is recorded at the screen's size, so the blocks arrive in the frames as drawn. The painter
// keeps when it drew each count: a loaded machine stalls it now and then, and the time between two recorded
// pictures is then told by its draw times, not by the counts.
// A second row, two block heights lower, counts the first row's wraps: together they tell a picture from
// any moment of a test apart, so a picture held from long before (a recording may begin with pictures the
// desktop source took as the program started) is never taken for a later one.
inline constexpr int kCounterTickMs = 20;  // the counter's wrap (1024 ticks) beyond the longest stall of a loaded machine
inline constexpr int kCounterWrap = 1 << kCounterBits;
inline constexpr int kCounterWrapsRowY = 2 * kCounterBlock;
inline constexpr int kWholeCounterWrap = kCounterWrap * kCounterWrap;  // 5.8 hours of ticks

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
    // Both rows are drawn off screen and put on the desktop by one request: the server carries out one
    // request at a time, so a picture of the desktop never shows a count half drawn.
    constexpr int width = kCounterBits * kCounterBlock;
    constexpr int height = kCounterWrapsRowY + kCounterBlock;
    const Pixmap rows = XCreatePixmap(display, root, width, height,
                                      static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
    GC gc = XCreateGC(display, root, 0, nullptr);
    XSetSubwindowMode(display, gc, IncludeInferiors);
    XSetForeground(display, gc, 0x000000);
    XFillRectangle(display, rows, gc, 0, 0, width, height);
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    for (int count = 0; !m_stop; ++count) {
      for (int bit = 0; bit < kCounterBits; ++bit) {
        XSetForeground(display, gc, (count % kCounterWrap) & (1 << bit) ? 0xFFFFFF : 0x000000);
        XFillRectangle(display, rows, gc, bit * kCounterBlock, 0, kCounterBlock, kCounterBlock);
        XSetForeground(display, gc, (count / kCounterWrap % kCounterWrap) & (1 << bit) ? 0xFFFFFF : 0x000000);
        XFillRectangle(display, rows, gc, bit * kCounterBlock, kCounterWrapsRowY, kCounterBlock, kCounterBlock);
      }
      XCopyArea(display, rows, root, gc, 0, 0, width, height, 0, 0);
      XSync(display, False);
      {
        std::lock_guard<std::mutex> hold(m_lock);
        m_drawnMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      next += std::chrono::milliseconds(kCounterTickMs);
      std::this_thread::sleep_until(next);
    }
    XFreeGC(display, gc);
    XFreePixmap(display, rows);
    XCloseDisplay(display);
  }

  std::atomic<bool> m_stop{false};
  mutable std::mutex m_lock;
  std::vector<double> m_drawnMs;
  std::thread m_thread;  // last: it runs on the members above
};


// The whole count each picture of a recorded file shows (modulo kWholeCounterWrap).
inline std::vector<int> WholeCounts(const RecordedMedia& media) {
  std::vector<int> whole;
  for (std::size_t i = 0; i < media.pictureNumbers.size() && i < media.pictureNumbersBelow.size(); ++i)
    whole.push_back(media.pictureNumbersBelow[i] * kCounterWrap + media.pictureNumbers[i]);
  return whole;
}

// The counters of consecutive pictures as steps of kCounterTickMs, the counter's wrap undone.
inline std::vector<int> CounterSteps(const std::vector<int>& numbers) {
  std::vector<int> steps;
  for (std::size_t i = 1; i < numbers.size(); ++i)
    steps.push_back(((numbers[i] - numbers[i - 1]) % kCounterWrap + kCounterWrap) % kCounterWrap);
  return steps;
}
