#pragma once
// What the mixer's tests share: pictures (packed bottom-up frames of 3 or 4 channels, addressed top-down as
// a viewer sees them, and the picture a main frame should become with an inset painted in), new mixers,
// and second frames fed through the callbacks the mixer hands out.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "filters/insetmix/InsetmixTransform.h"
#include "platform/base/WinTypes.h"
#include "platform/dshow/core/MediaSample.h"
#include "tests/platform/dshow/kit/TestMediaTypes.h"

// The main frames' size, where a test does not choose its own.
inline constexpr int W = 64, H = 48;

struct Colour {
  BYTE b, g, r;
  bool operator==(const Colour&) const = default;
};
inline void PrintTo(const Colour& c, std::ostream* os) {
  *os << "BGR(" << int{c.b} << "," << int{c.g} << "," << int{c.r} << ")";
}

inline constexpr Colour kMainColour{0x10, 0x20, 0x30};
inline constexpr Colour kRed{0, 0, 0xFF};
inline constexpr Colour kGreen{0, 0xFF, 0};
inline constexpr Colour kBlue{0xFF, 0, 0};
inline constexpr BYTE kMainX = 0x40;    // the fourth byte of every main pixel
inline constexpr BYTE kSecondX = 0x77;  // the fourth byte of every 32-bit second-frame pixel
inline Colour Grey(int level) { return {static_cast<BYTE>(level), static_cast<BYTE>(level), static_cast<BYTE>(level)}; }

struct Picture {
  int width = 0;
  int height = 0;
  int channels = 3;
  std::vector<BYTE> bytes;

  // (x, y) counted from the top left; the first stored row is the bottom line.
  BYTE* Pixel(int x, int y) { return &bytes[(static_cast<size_t>(height - 1 - y) * width + x) * channels]; }
  const BYTE* Pixel(int x, int y) const { return const_cast<Picture*>(this)->Pixel(x, y); }
  Colour At(int x, int y) const {
    const BYTE* p = Pixel(x, y);
    return {p[0], p[1], p[2]};
  }
  void Set(int x, int y, Colour c, BYTE fourth = kSecondX) {
    BYTE* p = Pixel(x, y);
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    if (channels == 4) p[3] = fourth;
  }
};

inline Picture Uniform(int width, int height, int channels, Colour c, BYTE fourth = kSecondX) {
  Picture picture{width, height, channels, std::vector<BYTE>(static_cast<size_t>(width * height * channels))};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.Set(x, y, c, fourth);
  }
  return picture;
}

// The main picture with the part of rect (top-down) inside it painted from a 24-bit picture of colour c:
// a widened pixel's fourth byte is 0.
inline Picture Painted(Picture main, const RECT& rect, Colour c) {
  for (int y = 0; y < main.height; ++y) {
    for (int x = 0; x < main.width; ++x) {
      const bool inside = x >= std::int64_t{rect.left} && x < std::int64_t{rect.right} && y >= std::int64_t{rect.top} &&
                          y < std::int64_t{rect.bottom};
      if (inside) main.Set(x, y, c, 0);
    }
  }
  return main;
}

inline IInsetmix* NewMixer() {
  HRESULT hr = S_OK;
  CUnknown* object = CInsetmixTransform::CreateInstance(nullptr, &hr);
  IInsetmix* mix = nullptr;
  EXPECT_EQ(object->NonDelegatingQueryInterface(IID_IInsetmix, reinterpret_cast<void**>(&mix)), S_OK);
  return mix;
}

inline CInsetmixTransform* FilterOf(IInsetmix* mix) { return static_cast<CInsetmixTransform*>(mix); }

inline void Feed24(IInsetmix* mix, Picture picture) {
  SIZE size{picture.width, picture.height};
  mix->GetCallback24()(mix->GetCallbackContext(), 0.0, picture.bytes.data(), static_cast<int>(picture.bytes.size()),
                       &size, 25);
}

inline void Feed32(IInsetmix* mix, Picture picture) {
  mix->SetSourceSize(picture.width, picture.height);
  mix->GetCallback32()(mix->GetCallbackContext(), 0.0, picture.bytes.data(), static_cast<LONG>(picture.bytes.size()));
}

// The 32-bit frame tap's way in: the frame-size argument is ignored, the set source size counts.
inline void Feed32FromTap(IInsetmix* mix, Picture picture) {
  mix->SetSourceSize(picture.width, picture.height);
  SIZE ignored{1, 1};
  mix->GetCallback()(mix->GetCallbackContext(), 0.0, picture.bytes.data(), static_cast<int>(picture.bytes.size()),
                     &ignored, 25);
}

inline TestVideoFormat Rgb(int bits, LONG width, LONG height) {
  TestVideoFormat format;
  format.subtype = bits == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
  format.bitCount = static_cast<WORD>(bits);
  format.width = width;
  format.height = height;
  return format;
}

// A sample over bytes of its own, no allocator.
struct Sample {
  explicit Sample(std::vector<BYTE> data) : bytes(std::move(data)) {
    HRESULT hr = S_OK;
    sample = std::make_unique<CMediaSample>("test", nullptr, &hr, bytes.data(), static_cast<LONG>(bytes.size()));
  }
  std::vector<BYTE> bytes;
  std::unique_ptr<CMediaSample> sample;
};

// The main video's type set on both pins, as a connection does; the main picture that fits it.
inline Picture ConnectMixer(IInsetmix* mix, int bits, int width, int height) {
  CMediaType type = MakeVideoType(Rgb(bits, width, height));
  EXPECT_EQ(FilterOf(mix)->SetMediaType(PINDIR_INPUT, &type), S_OK);
  EXPECT_EQ(FilterOf(mix)->SetMediaType(PINDIR_OUTPUT, &type), S_OK);
  return Uniform(width, height, bits / 8, kMainColour, kMainX);
}

// One main frame through Transform into an output buffer of outputBytes (the frame's size by default).
inline Picture TransformFrame(IInsetmix* mix, const Picture& input, long outputBytes = -1) {
  Sample in(input.bytes);
  Picture output = input;
  output.bytes.assign(outputBytes < 0 ? input.bytes.size() : static_cast<size_t>(outputBytes), 0);
  Sample out(output.bytes);
  EXPECT_EQ(FilterOf(mix)->Transform(in.sample.get(), out.sample.get()), S_OK);
  output.bytes = out.bytes;
  return output;
}
