#include "filters/framecatch/SeparableWindow.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORN_SEPARABLE_AVX2 1
#endif

namespace {

constexpr int kSlots = 8;                  // weights stored a pixel, and filtered rows kept
constexpr int kWeightBits = 11;            // the weights' fixed point, as cv::resize rounds them
constexpr int kSumBits = 2 * kWeightBits;  // two passes of weights
constexpr int kRowPadding = 4;  // a 3-channel pixel is stored as four lanes; the last one's fourth lands here

// The weights of the four source pixels around a canvas pixel that lies x (0 <= x < 1) past the second of
// them, as cv::resize computes them: the cubic convolution with a = -0.75, in single precision, the last
// weight what the others leave of one.
void CubicWeights(float x, float* weights) {
  constexpr float kA = -0.75f;
  weights[0] = ((kA * (x + 1) - 5 * kA) * (x + 1) + 8 * kA) * (x + 1) - 4 * kA;
  weights[1] = ((kA + 2) * x - (kA + 3)) * x * x + 1;
  weights[2] = ((kA + 2) * (1 - x) - (kA + 3)) * (1 - x) * (1 - x) + 1;
  weights[3] = 1.f - weights[0] - weights[1] - weights[2];
}

// The weights of the eight source pixels around a canvas pixel that lies x (0 <= x < 1) past the fourth of
// them, as cv::resize computes them: the Lanczos window of four lobes, sine and cosine taken once and turned
// by 45 degrees per tap, in the same single and double precision steps, then scaled to a sum of one. A pixel
// right on a source pixel takes that pixel alone.
void LanczosWeights(float x, float* weights) {
  static constexpr double kS45 = 0.70710678118654752440084436210485;
  constexpr int kTaps = 8;
  static constexpr double kTurns[kTaps][2] = {{1, 0},      {-kS45, -kS45}, {0, 1},  {kS45, -kS45},
                                              {-1, 0},     {kS45, kS45},   {0, -1}, {-kS45, kS45}};
  float sum = 0;
  const double y0 = -(x + 3) * CV_PI * 0.25, s0 = std::sin(y0), c0 = std::cos(y0);
  for (int i = 0; i < kTaps; ++i) {
    const float distance = x + 3 - static_cast<float>(i);
    if (std::fabs(distance) >= 1e-6f) {
      const double y = -distance * CV_PI * 0.25;
      weights[i] = static_cast<float>((kTurns[i][0] * s0 + kTurns[i][1] * c0) / (y * y));
    } else {
      weights[i] = 1e30f;
    }
    sum += weights[i];
  }
  sum = 1.f / sum;
  for (int i = 0; i < kTaps; ++i) weights[i] *= sum;
}

// The taps of count canvas pixels from begin, placed on the whole canvas as cv::resize places them (the
// same double and single precision steps, so the window's weights are the whole canvas's).
void MakeTaps(CSeparableWindow::Taps& taps, int interpolation, int frameLength, int canvasLength, int begin,
              int count) {
  const int key[4] = {interpolation, frameLength, canvasLength, begin};
  if (std::equal(std::begin(key), std::end(key), std::begin(taps.key)) &&
      taps.first.size() == static_cast<size_t>(count)) {
    return;
  }
  const int taps4or8 = interpolation == cv::INTER_LANCZOS4 ? 8 : 4;
  taps.first.resize(static_cast<size_t>(count));
  taps.weights.assign(static_cast<size_t>(count) * kSlots, 0);
  const double scale = 1.0 / (static_cast<double>(canvasLength) / frameLength);
  for (int i = 0; i < count; ++i) {
    float position = static_cast<float>((begin + i + 0.5) * scale - 0.5);
    const int source = cvFloor(position);
    position -= static_cast<float>(source);
    float weights[kSlots];
    if (taps4or8 == 8) {
      LanczosWeights(position, weights);
    } else {
      CubicWeights(position, weights);
    }
    taps.first[static_cast<size_t>(i)] = source - taps4or8 / 2 + 1;
    for (int k = 0; k < taps4or8; ++k) {
      taps.weights[static_cast<size_t>(i) * kSlots + static_cast<size_t>(k)] =
          cv::saturate_cast<int16_t>(weights[k] * (1 << kWeightBits));
    }
  }
  std::copy(std::begin(key), std::end(key), std::begin(taps.key));
}

// One pixel filtered along x where its taps may run off the frame: those read the edge pixel.
template <int kTaps>
void FilterPixel(const uint8_t* source, int width, int channels, int first, const int16_t* weights, int32_t* out) {
  for (int c = 0; c < channels; ++c) {
    int32_t sum = 0;
    for (int k = 0; k < kTaps; ++k) {
      sum += source[std::clamp(first + k, 0, width - 1) * channels + c] * weights[k];
    }
    out[c] = sum;
  }
}

// The window pixels [begin, end) whose reads all lie on the frame (the taps only move right along x). The
// vector pass reads the eight taps of Lanczos, or 16 bytes from the first of bicubic's four.
void InnerSpan(const std::vector<int>& first, int width, int channels, int taps, int& begin, int& end) {
  const int count = static_cast<int>(first.size());
  const int readBytes = taps == 8 ? 8 * channels : 16;
  begin = 0;
  while (begin < count && first[static_cast<size_t>(begin)] < 0) ++begin;
  end = begin;
  while (end < count && first[static_cast<size_t>(end)] * channels + readBytes <= width * channels) ++end;
}

#ifdef ORN_SEPARABLE_AVX2

// Per 128-bit lane: the bytes of two neighbouring taps of each channel as 16-bit pairs, for madd with the
// pair of their weights. A 3-channel pixel's eight taps span 24 bytes, read as 16 at 0 and 16 at 8; a
// 4-channel pixel's 32, read at 0 and 16; four taps are the first read alone. The fourth pair of a 3-channel
// pixel is zero.
struct TapShuffles {
  __m256i first01, first23, second45, second67;
};

__attribute__((target("avx2"))) TapShuffles ShufflesFor3() {
  return TapShuffles{
      _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1, 0, -1, 3, -1, 1, -1, 4, -1, 2, -1,
                       5, -1, -1, -1, -1, -1),
      _mm256_setr_epi8(6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1, 6, -1, 9, -1, 7, -1, 10, -1, 8, -1,
                       11, -1, -1, -1, -1, -1),
      _mm256_setr_epi8(4, -1, 7, -1, 5, -1, 8, -1, 6, -1, 9, -1, -1, -1, -1, -1, 4, -1, 7, -1, 5, -1, 8, -1, 6, -1, 9,
                       -1, -1, -1, -1, -1),
      _mm256_setr_epi8(10, -1, 13, -1, 11, -1, 14, -1, 12, -1, 15, -1, -1, -1, -1, -1, 10, -1, 13, -1, 11, -1, 14, -1,
                       12, -1, 15, -1, -1, -1, -1, -1)};
}

__attribute__((target("avx2"))) TapShuffles ShufflesFor4() {
  const __m256i pairs01 = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1,
                                           -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  const __m256i pairs23 = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1, 12,
                                           -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
  return TapShuffles{pairs01, pairs23, pairs01, pairs23};
}

__attribute__((target("avx2"))) __m256i TwoReads(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Two pixels' sums, one in each 128-bit lane, from the bytes at low and high (and the second reads after them
// for eight taps) with the weights of each.
template <int kTaps, int kChannels>
__attribute__((target("avx2"))) __m256i TapSums(const uint8_t* low, const uint8_t* high, __m256i weights,
                                                const TapShuffles& shuffles) {
  const __m256i a = TwoReads(low, high);
  __m256i sum = _mm256_madd_epi16(_mm256_shuffle_epi8(a, shuffles.first01), _mm256_shuffle_epi32(weights, 0x00));
  sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(a, shuffles.first23),
                                                _mm256_shuffle_epi32(weights, 0x55)));
  if constexpr (kTaps == 8) {
    constexpr int kSecondRead = kChannels == 3 ? 8 : 16;
    const __m256i b = TwoReads(low + kSecondRead, high + kSecondRead);
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(b, shuffles.second45),
                                                  _mm256_shuffle_epi32(weights, 0xAA)));
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(b, shuffles.second67),
                                                  _mm256_shuffle_epi32(weights, 0xFF)));
  }
  return sum;
}

// The pixels [begin, end) of a row, all of whose reads lie on the frame, filtered along x two at a time. Each
// pixel's sums are stored as four lanes; a 3-channel pixel's fourth is overwritten by the next pixel.
template <int kTaps, int kChannels>
__attribute__((target("avx2"))) void FilterSpanAvx2(const uint8_t* source, const int* first, const int16_t* weights,
                                                    int begin, int end, int32_t* out) {
  const TapShuffles shuffles = kChannels == 3 ? ShufflesFor3() : ShufflesFor4();
  int x = begin;
  for (; x + 2 <= end; x += 2) {
    const __m256i sums = TapSums<kTaps, kChannels>(
        source + first[x] * kChannels, source + first[x + 1] * kChannels,
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + x * kSlots)), shuffles);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * kChannels), _mm256_castsi256_si128(sums));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (x + 1) * kChannels), _mm256_extracti128_si256(sums, 1));
  }
  if (x < end) {  // the odd one: the same pixel in both lanes
    const uint8_t* at = source + first[x] * kChannels;
    const __m128i pixelWeights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + x * kSlots));
    const __m256i sums =
        TapSums<kTaps, kChannels>(at, at, _mm256_broadcastsi128_si256(pixelWeights), shuffles);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * kChannels), _mm256_castsi256_si128(sums));
  }
}

// One window row from the filtered rows it reads: the weighted sum, rounded and cut to a byte as cv::resize
// does in fixed point ((sum + half) >> 22, saturated), sixteen values at a time.
template <int kTaps>
__attribute__((target("avx2"))) void CombineRowsAvx2(const int32_t* const* rows, const int16_t* weights, int n,
                                                     uint8_t* out) {
  __m256i rowWeights[kTaps];
  for (int k = 0; k < kTaps; ++k) rowWeights[k] = _mm256_set1_epi32(weights[k]);
  const __m256i half = _mm256_set1_epi32(1 << (kSumBits - 1));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i low = half, high = half;
    for (int k = 0; k < kTaps; ++k) {
      const __m256i* row = reinterpret_cast<const __m256i*>(rows[k] + i);
      low = _mm256_add_epi32(low, _mm256_mullo_epi32(_mm256_loadu_si256(row), rowWeights[k]));
      high = _mm256_add_epi32(high, _mm256_mullo_epi32(_mm256_loadu_si256(row + 1), rowWeights[k]));
    }
    // packs works per 128-bit lane: put the halves back in order after each pack.
    __m256i words = _mm256_packs_epi32(_mm256_srai_epi32(low, kSumBits), _mm256_srai_epi32(high, kSumBits));
    words = _mm256_permute4x64_epi64(words, 0xD8);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(bytes));
  }
  for (; i < n; ++i) {
    int64_t sum = 1 << (kSumBits - 1);
    for (int k = 0; k < kTaps; ++k) sum += int64_t{rows[k][i]} * weights[k];
    out[i] = cv::saturate_cast<uint8_t>(static_cast<int>(sum >> kSumBits));
  }
}

#endif  // ORN_SEPARABLE_AVX2

}  // namespace

bool CSeparableWindow::Serves(int interpolation, int type) {
#ifdef ORN_SEPARABLE_AVX2
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  return hasAvx2 && (interpolation == cv::INTER_CUBIC || interpolation == cv::INTER_LANCZOS4) &&
         (type == CV_8UC3 || type == CV_8UC4);
#else
  (void)interpolation, (void)type;
  return false;
#endif
}

void CSeparableWindow::Release() {
  m_columns = Taps{};
  m_rows = Taps{};
  m_filtered = {};
}

template <int kTaps>
void CSeparableWindow::FilterRow(const uint8_t* source, int sourceWidth, int channels, int32_t* filtered) const {
#ifdef ORN_SEPARABLE_AVX2
  int begin = 0, end = 0;
  InnerSpan(m_columns.first, sourceWidth, channels, kTaps, begin, end);
  const int count = static_cast<int>(m_columns.first.size());
  const auto edgePixel = [&](int x) {
    FilterPixel<kTaps>(source, sourceWidth, channels, m_columns.first[static_cast<size_t>(x)],
                       &m_columns.weights[static_cast<size_t>(x) * kSlots], filtered + x * channels);
  };
  // The inner span's 3-channel pixels write a fourth lane into the next pixel: the edge pixels after it go last.
  for (int x = 0; x < begin; ++x) edgePixel(x);
  if (channels == 3) {
    FilterSpanAvx2<kTaps, 3>(source, m_columns.first.data(), m_columns.weights.data(), begin, end, filtered);
  } else {
    FilterSpanAvx2<kTaps, 4>(source, m_columns.first.data(), m_columns.weights.data(), begin, end, filtered);
  }
  for (int x = end; x < count; ++x) edgePixel(x);
#else
  (void)source, (void)sourceWidth, (void)channels, (void)filtered;
#endif
}

template <int kTaps>
void CSeparableWindow::MakeRows(const cv::Mat& frame, const cv::Rect& window, cv::Mat& out) {
  const int channels = frame.channels();
  const int rowLength = window.width * channels;
  const size_t slotLength = static_cast<size_t>(rowLength) + kRowPadding;
  m_filtered.resize(slotLength * kSlots);
  std::fill(std::begin(m_slotRows), std::end(m_slotRows), -1);  // a new frame: nothing filtered yet
#ifdef ORN_SEPARABLE_AVX2
  for (int y = 0; y < window.height; ++y) {
    const int32_t* filtered[kTaps];
    const int first = m_rows.first[static_cast<size_t>(y)];
    for (int k = 0; k < kTaps; ++k) {
      // The rows one window row reads follow each other (or repeat an edge row): each has a slot of its own.
      const int row = std::clamp(first + k, 0, frame.rows - 1);
      int32_t* slot = &m_filtered[slotLength * static_cast<size_t>(row % kSlots)];
      if (m_slotRows[row % kSlots] != row) {
        FilterRow<kTaps>(frame.ptr<uint8_t>(row), frame.cols, channels, slot);
        m_slotRows[row % kSlots] = row;
      }
      filtered[k] = slot;
    }
    CombineRowsAvx2<kTaps>(filtered, &m_rows.weights[static_cast<size_t>(y) * kSlots], rowLength,
                           out.ptr<uint8_t>(y));
  }
#else
  (void)frame, (void)window, (void)out;
#endif
}

void CSeparableWindow::Make(const cv::Mat& frame, cv::Size canvas, const cv::Rect& window, int interpolation,
                            cv::Mat& out) {
  CV_Assert(Serves(interpolation, frame.type()));
  MakeTaps(m_columns, interpolation, frame.cols, canvas.width, window.x, window.width);
  MakeTaps(m_rows, interpolation, frame.rows, canvas.height, window.y, window.height);
  out.create(window.height, window.width, frame.type());
  if (interpolation == cv::INTER_LANCZOS4) {
    MakeRows<8>(frame, window, out);
  } else {
    MakeRows<4>(frame, window, out);
  }
}
