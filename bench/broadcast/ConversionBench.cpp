// The host's 1280x720 bottom-up BGR24 pictures to planar 4:2:0: the library's conversion (libyuv's vectorised
// rows, chroma of the left pixel of each pair) beside libswscale's BGR24 to YUV420P (its unscaled vectorised
// path, which averages the chroma), and beside libyuv's own RGB24ToI420 (averaged chroma too) for scale.
// The three take turns for a number of rounds (9, or the first argument); each turn converts 200 pictures.
// Printed: milliseconds per picture, and the library over libswscale as an ORNBENCH line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <libyuv/convert.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/support/RateReporter.h"
#include "broadcast/PixelConversion.h"

namespace {
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kPictures = 200;

template <typename Convert>
double MsPerPicture(Convert convert) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPictures; ++i) convert();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kPictures;
}
}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<std::uint8_t> src(static_cast<std::size_t>(kWidth) * kHeight * 3);
  unsigned seed = 1;
  for (auto& byte : src) byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
  std::uint8_t* const planes[3] = {dst.data(), dst.data() + kWidth * kHeight, dst.data() + kWidth * kHeight * 5 / 4};
  const int planeStrides[3] = {kWidth, kWidth / 2, kWidth / 2};

  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGR24, kWidth, kHeight, AV_PIX_FMT_YUV420P, SWS_POINT,
                                   nullptr, nullptr, nullptr);
  if (sws == nullptr) {
    std::fprintf(stderr, "libswscale has no BGR24 to YUV420P conversion\n");
    return 1;
  }
  // Bottom-up: the last source row first, stepping backwards.
  const std::uint8_t* const bottomRow[1] = {src.data() + static_cast<std::size_t>(kWidth) * 3 * (kHeight - 1)};
  const int upwardStride[1] = {-kWidth * 3};

  CInterleavedRatios againstSws;
  std::vector<double> averaged;
  for (int round = 0; round < rounds; ++round) {
    double library = 0, swscale = 0, yuvAveraged = 0;
    for (int turn = 0; turn < 3; ++turn) {
      switch ((turn + round) % 3) {
        case 0:
          library = MsPerPicture([&] { ConvertPackedToI420(src.data(), kWidth, kHeight, true, dst.data()); });
          break;
        case 1:
          swscale = MsPerPicture([&] { sws_scale(sws, bottomRow, upwardStride, 0, kHeight, planes, planeStrides); });
          break;
        default:
          yuvAveraged = MsPerPicture([&] {
            libyuv::RGB24ToI420(src.data(), kWidth * 3, planes[0], kWidth, planes[1], kWidth / 2, planes[2],
                                kWidth / 2, kWidth, -kHeight);
          });
      }
      benchmark::DoNotOptimize(dst.data());
    }
    std::printf("round %d  library %.3f ms  libswscale %.3f ms  libyuv RGB24ToI420 %.3f ms\n", round, library,
                swscale, yuvAveraged);
    againstSws.Add(library, swscale);
    averaged.push_back(yuvAveraged);
  }
  sws_freeContext(sws);
  std::printf("libyuv RGB24ToI420 (averaged chroma) median %.3f ms\n", CInterleavedRatios::Median(averaged));
  PrintBenchLine("broadcast_conversion_vs_swscale", againstSws, "ms/picture", "<=1.00");
  return 0;
}
