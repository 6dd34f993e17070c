// Conversions of the colour space converter's engine, checked on pixels whose RGB values are known.
#include "platform/dshow/core/SwsFrameConverter.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>


namespace {

// In the byte order of an RGB pixel in memory, so b, g and r match bytes 0, 1 and 2.
struct Bgr {
  int b, g, r;
};

// One uniform frame of a YUV layout with the given Y, U, V.
std::vector<BYTE> UniformYuvFrame(const VideoFrameLayout& f, BYTE y, BYTE u, BYTE v) {
  std::vector<BYTE> frame(f.FrameBytes());
  // One luma byte per pixel; the planar layouts start their chroma at this offset. A 6 x 4 frame
  // has 24 luma bytes.
  const size_t luma = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
  switch (f.layout) {
    case PixelLayout::YUY2:
      // Four bytes carry two pixels that share one U and one V.
      for (size_t i = 0; i < frame.size(); i += 4) frame[i] = y, frame[i + 1] = u, frame[i + 2] = y, frame[i + 3] = v;
      break;
    case PixelLayout::UYVY:
      for (size_t i = 0; i < frame.size(); i += 4) frame[i] = u, frame[i + 1] = y, frame[i + 2] = v, frame[i + 3] = y;
      break;
    case PixelLayout::I420:
      std::fill(frame.begin(), frame.begin() + static_cast<long>(luma), y);
      // Each chroma plane has a quarter of the luma size, U before V: for 6 x 4 that is bytes 24
      // to 29, then 30 to 35.
      std::fill(frame.begin() + static_cast<long>(luma), frame.begin() + static_cast<long>(luma + luma / 4), u);
      std::fill(frame.begin() + static_cast<long>(luma + luma / 4), frame.end(), v);
      break;
    case PixelLayout::NV12:
      std::fill(frame.begin(), frame.begin() + static_cast<long>(luma), y);
      // The chroma plane holds U and V in turn, so it is filled in pairs.
      for (size_t i = luma; i < frame.size(); i += 2) frame[i] = u, frame[i + 1] = v;
      break;
    default:
      // Marks the test as failed but does not stop it; the frame is then returned as zeros.
      ADD_FAILURE() << "not a YUV layout";
  }
  return frame;
}

// BT.601 studio range, the reference the converter is held to.
Bgr Bt601(int y, int u, int v) {
  // Limits to 0..255 first and rounds afterwards, so the result fits a byte.
  auto clamp = [](double x) { return static_cast<int>(std::lround(std::fmin(255.0, std::fmax(0.0, x)))); };
  // Stretches luma 16..235 to 0..255. Y 81, U 90, V 240 gives c = 75.7, so red is 75.7 + 178.8 =
  // 254.4, rounded to 254, while blue and green fall below zero and become 0.
  const double c = 1.164383 * (y - 16);
  return {clamp(c + 2.017232 * (u - 128)), clamp(c - 0.391762 * (u - 128) - 0.812968 * (v - 128)),
          clamp(c + 1.596027 * (v - 128))};
}

// Builds a tightly packed frame description, with the stride following from the layout. For width
// 6 it is 20 for RGB24 (18 padded to a multiple of 4), 24 for RGB32, 6 for the planar layouts,
// where it counts luma bytes, and 12 for the packed YUV ones.
VideoFrameLayout Layout(PixelLayout layout, int width, int height, bool bottomUp) {
  VideoFrameLayout f{layout, width, height, bottomUp, 0};
  const int bits = layout == PixelLayout::RGB24 ? 24 : 32;
  f.stride = layout == PixelLayout::RGB24 || layout == PixelLayout::RGB32 ? DibRowBytes(width, bits)
             : layout == PixelLayout::I420 || layout == PixelLayout::NV12 ? width
                                                                          : width * 2;
  return f;
}

// Used in failure messages only; both RGB depths share one name.
const char* Name(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::YUY2: return "YUY2";
    case PixelLayout::UYVY: return "UYVY";
    case PixelLayout::I420: return "I420";
    case PixelLayout::NV12: return "NV12";
    default: return "RGB";
  }
}

TEST(SwsFrameConverterTest, YuvLayoutsGiveTheBt601ColoursInBothRgbDepths) {
  struct Colour {
    BYTE y, u, v;
    bool exact;  // studio black, white and grey are exact; saturated colours may differ by one step
  };
  // The first three have U and V at 128, which leaves all three channels equal: 0, 255 and 128.
  // The others push channels to the ends of the range, where the limiting to 0..255 matters.
  const Colour colours[] = {{16, 128, 128, true},  {235, 128, 128, true}, {126, 128, 128, true},
                            {81, 90, 240, false},  {145, 54, 34, false},  {41, 240, 110, false},
                            {170, 166, 16, false}};
  for (PixelLayout in : {PixelLayout::YUY2, PixelLayout::UYVY, PixelLayout::I420, PixelLayout::NV12}) {
    for (PixelLayout outLayout : {PixelLayout::RGB32, PixelLayout::RGB24}) {
      for (const Colour& colour : colours) {
        const VideoFrameLayout from = Layout(in, 6, 4, false);
        const VideoFrameLayout to = Layout(outLayout, 6, 4, true);
        const std::vector<BYTE> src = UniformYuvFrame(from, colour.y, colour.u, colour.v);
        // No expected channel comes out as 0x11 or next to it, so a pixel the converter left
        // unwritten fails the comparison.
        std::vector<BYTE> dst(to.FrameBytes(), 0x11);
        CSwsFrameConverter converter;
        ASSERT_TRUE(converter.Convert(src.data(), src.size(), from, dst.data(), dst.size(), to));
        const Bgr want = Bt601(colour.y, colour.u, colour.v);
        const int tolerance = colour.exact ? 0 : 1;
        const int pixelBytes = outLayout == PixelLayout::RGB32 ? 4 : 3;
        for (int row = 0; row < to.height; ++row) {
          for (int x = 0; x < to.width; ++x) {
            // The picture is one colour, so the bottom-up row order plays no part here; the stride
            // still matters, as it skips the padding of RGB24 rows.
            const BYTE* p = dst.data() + row * to.stride + x * pixelBytes;
            SCOPED_TRACE(std::string(Name(in)) + " to " + (pixelBytes == 4 ? "RGB32" : "RGB24") + " Y=" +
                         std::to_string(colour.y) + " row " + std::to_string(row) + " x " + std::to_string(x));
            EXPECT_LE(std::abs(p[0] - want.b), tolerance);
            EXPECT_LE(std::abs(p[1] - want.g), tolerance);
            EXPECT_LE(std::abs(p[2] - want.r), tolerance);
            if (pixelBytes == 4) {
              // The fourth byte of RGB32 must come out as 0xFF, fully opaque, although the YUV
              // source has no alpha.
              EXPECT_EQ(p[3], 0xFF);
            }
          }
        }
      }
    }
  }
}

// A 5 x 3 picture whose every pixel differs: the width makes RGB24 rows padded (15 bytes to 16).
BYTE Channel(int x, int row, int c) { return static_cast<BYTE>(40 * x + 70 * row + 13 * c + 1); }

std::vector<BYTE> PatternFrame(const VideoFrameLayout& f) {
  // Row padding and the fourth byte of RGB32 keep 0xEE, so a converter that took them for colour
  // would give wrong pixels.
  std::vector<BYTE> frame(f.FrameBytes(), 0xEE);
  const int pixelBytes = f.layout == PixelLayout::RGB32 ? 4 : 3;
  for (int row = 0; row < f.height; ++row) {
    // In a bottom-up frame of height 3, the top row of the picture lies in buffer row 2.
    const int bufferRow = f.bottomUp ? f.height - 1 - row : row;  // row counts from the top of the picture
    for (int x = 0; x < f.width; ++x)
      for (int c = 0; c < 3; ++c) frame[static_cast<size_t>(bufferRow * f.stride + x * pixelBytes + c)] = Channel(x, row, c);
  }
  return frame;
}

TEST(SwsFrameConverterTest, RgbDepthsConvertBothWaysExactlyAndComeOutBottomUp) {
  struct Case {
    PixelLayout in;
    bool inBottomUp;
    PixelLayout out;
  };
  // Both depths and both row orders appear as input, while the output is bottom-up each time.
  const Case cases[] = {{PixelLayout::RGB24, true, PixelLayout::RGB32},
                        {PixelLayout::RGB32, true, PixelLayout::RGB24},
                        {PixelLayout::RGB32, false, PixelLayout::RGB24},  // a top-down source is turned upright
                        {PixelLayout::RGB24, false, PixelLayout::RGB32}};
  for (const Case& c : cases) {
    const VideoFrameLayout from = Layout(c.in, 5, 3, c.inBottomUp);
    const VideoFrameLayout to = Layout(c.out, 5, 3, true);
    const std::vector<BYTE> src = PatternFrame(from);
    std::vector<BYTE> dst(to.FrameBytes(), 0);
    CSwsFrameConverter converter;
    ASSERT_TRUE(converter.Convert(src.data(), src.size(), from, dst.data(), dst.size(), to));
    const int pixelBytes = c.out == PixelLayout::RGB32 ? 4 : 3;
    // Rows are looked up from the end because the output is bottom-up: the top row of an RGB24
    // result starts at 2 * 16 = 32. Just the three colour bytes are compared, not the fourth of
    // RGB32.
    for (int row = 0; row < 3; ++row)
      for (int x = 0; x < 5; ++x)
        for (int ch = 0; ch < 3; ++ch)
          EXPECT_EQ(dst[static_cast<size_t>((2 - row) * to.stride + x * pixelBytes + ch)], Channel(x, row, ch))
              << "case in=" << static_cast<int>(c.in) << " bottomUp=" << c.inBottomUp << " x " << x << " row " << row;
  }
}

// A frame that ends right before a page nobody may read: a sample at the very end of its allocation. The
// scaler's vector loads run past the end of the last row, so such a frame must still convert, to the same
// bytes as from anywhere else.
class CFrameBeforeAGuardPage {
 public:
  explicit CFrameBeforeAGuardPage(const std::vector<BYTE>& frame) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Whole pages for the frame plus one guard page. With 4096-byte pages, a 48-byte frame gives
    // 4096 + 4096 = 8192.
    m_span = (frame.size() + page - 1) / page * page + page;
    void* mapped = mmap(nullptr, m_span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A failed mapping leaves Frame() null, which the tests check before using it, and gives the
    // destructor nothing to unmap.
    if (mapped == MAP_FAILED) return;
    m_base = static_cast<BYTE*>(mapped);
    mprotect(m_base + m_span - page, page, PROT_NONE);
    // The frame is pushed against the guard page, so the byte after its last one faults when
    // touched. In the 48-byte example it starts at 8192 - 4096 - 48 = 4048 and is generally not
    // aligned.
    m_frame = m_base + m_span - page - frame.size();
    std::copy(frame.begin(), frame.end(), m_frame);
  }
  ~CFrameBeforeAGuardPage() {
    if (m_base != nullptr) munmap(m_base, m_span);
  }
  const BYTE* Frame() const { return m_frame; }
  // The destination frame needs write access; a const object offers its bytes for reading only.
  BYTE* Frame() { return m_frame; }

 private:
  BYTE* m_base = nullptr;
  BYTE* m_frame = nullptr;
  std::size_t m_span = 0;
};

TEST(SwsFrameConverterTest, AFrameEndingAtAnUnreadablePageConvertsAsAnywhereElse) {
  struct Case {
    PixelLayout in;
    bool bottomUp;
    int width, height, outWidth, outHeight;
  };
  // Besides equal sizes, two cases enlarge the picture, 6 x 4 to 9 x 6 and 2 x 2 to 5 x 3, so that
  // the scaling paths are covered too.
  const Case cases[] = {{PixelLayout::YUY2, false, 6, 4, 6, 4},     {PixelLayout::UYVY, false, 2, 2, 2, 2},
                        {PixelLayout::I420, false, 176, 144, 176, 144}, {PixelLayout::NV12, false, 6, 4, 9, 6},
                        {PixelLayout::RGB24, true, 6, 4, 6, 4},    {PixelLayout::RGB32, false, 2, 2, 5, 3}};
  for (const Case& c : cases) {
    const VideoFrameLayout from = Layout(c.in, c.width, c.height, c.bottomUp);
    const VideoFrameLayout to = Layout(PixelLayout::RGB32, c.outWidth, c.outHeight, false);
    std::vector<BYTE> frame(from.FrameBytes());
    // A varied pattern within 16..235, so that a misplaced or missing byte changes the result:
    // byte 32 is 16 + 224 % 220 = 20.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<BYTE>(16 + (i * 7) % 220);
    std::vector<BYTE> roomy(frame);
    // The same frame with 4096 bytes of slack behind it, where reading past the last row does no
    // harm. Its result is the reference for the guarded frame.
    roomy.resize(frame.size() + 4096);
    std::vector<BYTE> expected(to.FrameBytes()), got(to.FrameBytes());
    CSwsFrameConverter converter;
    ASSERT_TRUE(converter.Convert(roomy.data(), roomy.size(), from, expected.data(), expected.size(), to));
    const CFrameBeforeAGuardPage guarded(frame);
    ASSERT_NE(guarded.Frame(), nullptr);
    ASSERT_TRUE(converter.Convert(guarded.Frame(), frame.size(), from, got.data(), got.size(), to));
    EXPECT_EQ(got, expected) << Name(c.in) << " " << c.width << "x" << c.height;
  }
}

// Widths that are no multiple of the scaler's vector steps (an area drawn on the desktop has any width), both
// frames ending right before a page nobody may touch: no layout is read or written past its frame's bytes.
TEST(SwsFrameConverterTest, OddWidthsConvertWithinBothFramesBytes) {
  for (PixelLayout in : {PixelLayout::YUY2, PixelLayout::UYVY, PixelLayout::I420, PixelLayout::NV12,
                         PixelLayout::RGB24, PixelLayout::RGB32}) {
    for (PixelLayout out : {PixelLayout::RGB32, PixelLayout::RGB24}) {
      // Even widths, since the YUV layouts share chroma between two neighbouring pixels. In RGB24
      // they also need row padding: 38 pixels take 114 bytes, padded to 116.
      for (int width : {6, 38, 402}) {
        const VideoFrameLayout from = Layout(in, width, 4, in == PixelLayout::RGB24);
        const VideoFrameLayout to = Layout(out, width, 4, true);
        // The contents are copied into the mapping, so the temporary vector may go. Pixel values
        // are not compared here: what counts is that Convert succeeds and that no access hits a
        // guard page.
        const CFrameBeforeAGuardPage src(std::vector<BYTE>(from.FrameBytes(), 0x80));
        CFrameBeforeAGuardPage dst(std::vector<BYTE>(to.FrameBytes(), 0));
        ASSERT_NE(src.Frame(), nullptr);
        ASSERT_NE(dst.Frame(), nullptr);
        CSwsFrameConverter converter;
        EXPECT_TRUE(converter.Convert(src.Frame(), from.FrameBytes(), from, dst.Frame(), to.FrameBytes(), to))
            << Name(in) << " width " << width;
      }
    }
  }
}

TEST(SwsFrameConverterTest, BuffersShorterThanTheirFrameAreRefused) {
  const VideoFrameLayout from = Layout(PixelLayout::YUY2, 8, 4, false);
  const VideoFrameLayout to = Layout(PixelLayout::RGB32, 8, 4, true);
  std::vector<BYTE> src(from.FrameBytes());
  std::vector<BYTE> dst(to.FrameBytes());
  CSwsFrameConverter converter;
  // One byte less than the frame needs is already refused, first for the 64-byte source and then
  // for the 128-byte destination.
  EXPECT_FALSE(converter.Convert(src.data(), src.size() - 1, from, dst.data(), dst.size(), to));
  EXPECT_FALSE(converter.Convert(src.data(), src.size(), from, dst.data(), dst.size() - 1, to));
  // The destination has room for the 64 bytes of this layout, so the refusal is due to the layout
  // and not to the size.
  EXPECT_FALSE(converter.Convert(src.data(), src.size(), from, dst.data(), dst.size(), from));  // YUV is no output
  // Buffers of exactly the frame's size are enough, and the earlier refusals leave the same
  // converter usable.
  EXPECT_TRUE(converter.Convert(src.data(), src.size(), from, dst.data(), dst.size(), to));
}

}  // namespace
