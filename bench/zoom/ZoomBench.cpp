// The digital zoom's cost per 1080p frame at every zoom step of the 16:9 ladder (2048x1152 to 7680x4320) and
// every interpolation the settings offer, beside the zoom off: what the frame tap does per frame in each case
// (the zoom's window, then the copy into the output frame; zoom off, the copy alone), for 24-bit frames and
// 32-bit ones (names ending in _rgb32). Rounds alternate the two sides. The figure is how many frames a second
// the tap could pass at that cost; the source sends 30, so the target is at least 30 (the zoom off passes far
// more). For comparison the cost of the whole frame enlarged onto the canvas and cut is printed too (how the
// zoom made its window before). Everything runs on one thread.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/BenchLine.h"
#include "filters/framecatch/CanvasTables.h"
#include "filters/framecatch/DigitalZoom.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kRounds = 15;
constexpr double kSourceRate = 30.0;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// One frame through the tap: the zoom's frame (or the frame itself) copied into the output.
double PassFrame(CDigitalZoom& zoom, std::vector<BYTE>& input, std::vector<BYTE>& output) {
  const auto start = Clock::now();
  const BYTE* frame = zoom.Apply(input.data());
  std::memcpy(output.data(), frame, output.size());
  return Seconds(start);
}

// The window as it was made before: the whole frame enlarged onto the canvas, then cut.
double WholeCanvasFrame(const std::vector<BYTE>& input, int channels, const CDigitalZoom& zoom, int interpolation,
                        cv::Mat& canvas, std::vector<BYTE>& output) {
  const auto start = Clock::now();
  const cv::Mat frame(kHeight, kWidth, CV_8UC(channels), const_cast<BYTE*>(input.data()));
  cv::resize(frame, canvas, cv::Size(zoom.CanvasWidth(), zoom.CanvasHeight()), 0, 0, interpolation);
  const CDigitalZoom::Window& w = zoom.CurrentWindow();
  canvas(cv::Rect(w.x, w.y, w.width, w.height)).copyTo(cv::Mat(kHeight, kWidth, CV_8UC(channels), output.data()));
  return Seconds(start);
}

const char* InterpolationName(int code) {
  static const char* const kNames[] = {"nearest", "linear", "cubic", "area", "lanczos4"};
  return code >= 0 && code <= 4 ? kNames[code] : "other";
}

// Every step and interpolation for frames of 24 bits (cameras, clips) or 32 (the desktop); false when a step
// did not happen.
bool MeasureSteps(int channels) {
  std::vector<BYTE> input(static_cast<size_t>(kWidth) * kHeight * static_cast<size_t>(channels)), output(input.size());
  cv::Mat frame(kHeight, kWidth, CV_8UC(channels), input.data());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth * channels; ++x) frame.ptr<uchar>(y)[x] = static_cast<uchar>(x * 5 + y * 7 + (x ^ y));
  }
  const ZoomFrameSource source{kWidth, kHeight, channels == 4};
  const CanvasTable& table = CanvasTableForFrame(kWidth, kHeight);
  const int frameRow = LookupCanvasRow(table, kWidth * kHeight);
  for (int interpolation = 0; interpolation <= 4; ++interpolation) {
    CDigitalZoom off;
    off.Reset(source);
    CDigitalZoom zoom;
    zoom.Reset(source);
    for (int step = frameRow + 1; step < table.count; ++step) {
      // One step deeper, around the middle of the picture; then forty pan steps toward the far corner.
      zoom.Zoom(source, kWidth / 2, kHeight / 2, interpolation, true);
      if (!zoom.Active() || zoom.CanvasWidth() != table.rows[step].width) {
        std::printf("step to %dx%d did not happen\n", table.rows[step].width, table.rows[step].height);
        return false;
      }
      for (int i = 0; i < 40; ++i) zoom.Pan(7);
      PassFrame(zoom, input, output);  // the first frame of a step finds its memory
      std::vector<double> zoomed, plain;   // frames a second each side could pass
      for (int round = 0; round < kRounds; ++round) {
        zoomed.push_back(1.0 / PassFrame(zoom, input, output));
        plain.push_back(1.0 / PassFrame(off, input, output));
      }
      const std::string name = std::string("zoom_1080p_") + std::to_string(zoom.CanvasWidth()) + "x" +
                               std::to_string(zoom.CanvasHeight()) + "_" + InterpolationName(interpolation) +
                               (channels == 4 ? "_rgb32" : "");
      const double fps = CInterleavedRatios::Median(zoomed), offFps = CInterleavedRatios::Median(plain);
      cv::Mat canvas;
      std::vector<double> whole;
      for (int round = 0; round < 3; ++round) {
        whole.push_back(WholeCanvasFrame(input, channels, zoom, interpolation, canvas, output));
      }
      std::printf("%s: %.1f ms a frame (%.0f fps); zoom off %.2f ms (%.0f fps); whole canvas %.1f ms\n", name.c_str(),
                  1000.0 / fps, fps, 1000.0 / offFps, offFps, 1000.0 * CInterleavedRatios::Median(whole));
      // Against the source's rate: the zoom keeps it while the tap can pass at least 30 frames a second.
      PrintBenchLine(BenchLine{name, fps, kSourceRate, "fps", fps / kSourceRate,
                               CInterleavedRatios::Min(zoomed) / kSourceRate, ">=1.0", kRounds});
    }
  }
  return true;
}

}  // namespace

int main() {
  // One core's cost: cv::resize would spread a frame over every core, which a machine of two cores shares
  // with the encoder and the rest of the program.
  cv::setNumThreads(1);
  return MeasureSteps(3) && MeasureSteps(4) ? 0 : 1;
}
