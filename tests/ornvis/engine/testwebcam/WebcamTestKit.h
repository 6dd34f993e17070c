#pragma once
// What the webcam graph tests share: the test webcams and Framecatch registered as the program finds them,
// a virtual camera device that keeps the newest 640x480 frame, and checks of a frame against the picture
// the test webcams show.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/StandardFrameSizes.h"
#include "tests/ornvis/engine/testwebcam/TestWebcamPicture.h"
#include "tests/support/PluginEntry.h"
#include "tests/support/QuietCamera.h"

// Loads a plug-in by its file name and runs its self-registration into this process's registry.
inline bool RegisterPlugin(const char* fileName) { return CallPluginEntry(fileName, "DllRegisterServer") == S_OK; }

// Generous: a "does not hang" bound for machines running sanitized tests in parallel.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A virtual camera device asking for one standard size (640x480 unless told otherwise); it keeps the
// newest frame of that size and counts them.
class CRecordingCamera : public CQuietCamera {
 public:
  CRecordingCamera() : CQuietCamera(StandardFrameSizes[kFirstRow].bit) {}
  void Want(int width, int height) {
    for (int row = 0; StandardFrameSizes[row].width != 0; ++row) {
      if (StandardFrameSizes[row].width == width && StandardFrameSizes[row].height == height) {
        m_row = row;
        RequestSizes(StandardFrameSizes[row].bit);
      }
    }
  }
  int Width() const { return StandardFrameSizes[m_row].width; }
  int Height() const { return StandardFrameSizes[m_row].height; }

  int Count() const { return m_count.load(); }
  std::vector<BYTE> Last() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_last;
  }

 private:
  HRESULT PutFrameOfRow(int row, const BYTE* p) override {
    if (row != m_row) return S_OK;
    std::lock_guard<std::mutex> lock(m_lock);
    // The size of the row delivered: the test may ask for another one meanwhile.
    m_last.assign(p, p + static_cast<size_t>(StandardFrameSizes[row].width) * StandardFrameSizes[row].height * 3);
    ++m_count;
    return S_OK;
  }

  std::mutex m_lock;
  std::vector<BYTE> m_last;
  std::atomic<int> m_count{0};
  static constexpr int kFirstRow = 6;  // 640x480
  std::atomic<int> m_row{kFirstRow};
};

// Compares a bottom-up frame (B, G, R first in each pixel, `stride` bytes a row) with the test picture at
// the middle of every colour bar and in the marker square, each channel within `tolerance`.
inline void ExpectTestPicture(const BYTE* frame, int width, int height, int bytesPerPixel, int stride,
                              int tolerance, const std::string& label) {
  std::vector<std::pair<int, int>> points;
  for (int bar = 0; bar < 8; ++bar) points.push_back({(2 * bar + 1) * width / 16, height / 2});
  points.push_back({3 * width / 16, 3 * height / 16});      // the marker, top left
  points.push_back({3 * width / 16, 13 * height / 16});     // where a flipped picture has it
  for (auto [x, y] : points) {
    const BYTE* p = frame + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * bytesPerPixel;
    const cv::Vec3b want = TestWebcamColourAt(width, height, x, y);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(p[c], want[c], tolerance) << label << " at " << x << "," << y << " channel " << c;
    }
  }
}
