/*
 * Turns a camera's nested V4L2 enumerations into a flat list of entries and translates between
 * those entries and DirectShow media types. ListV4l2Formats walks pixel formats, then sizes, then
 * intervals, each until the device refuses the next index. AnnouncedAs is the single table of
 * supported pixel formats, which listing, matching and type building all consult, so a format
 * added there must suit all three. Intervals are kept as truncated 100-ns units, and
 * V4l2IntervalFraction recovers the camera's exact fraction by enumerating again.
 */
#include "platform/devices/V4l2FormatList.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/core/VideoFrameLayout.h"

namespace {
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

// Seconds as a fraction become 100-ns units, rounded down: 1/30 gives 333333. The numerator is
// widened before multiplying, as the product would overflow 32 bits. A zero denominator gives 0,
// the value for an unknown interval.
REFERENCE_TIME IntervalOf(const v4l2_fract& f) {
  if (f.denominator == 0) return 0;
  return static_cast<REFERENCE_TIME>(f.numerator) * kUnitsPerSecond / f.denominator;
}

// The intervals of one size; a camera that does not list any gets 0 (unknown) once.
std::vector<REFERENCE_TIME> IntervalsOf(IV4l2Device& device, std::uint32_t pixelFormat, int width, int height) {
  std::vector<REFERENCE_TIME> intervals;
  v4l2_frmivalenum ival{};
  ival.pixel_format = pixelFormat;
  ival.width = static_cast<std::uint32_t>(width);
  ival.height = static_cast<std::uint32_t>(height);
  for (ival.index = 0; device.Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
    if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      intervals.push_back(IntervalOf(ival.discrete));
    } else {
      // The minimum interval is the camera's highest rate for this size.
      intervals.push_back(IntervalOf(ival.stepwise.min));
      break;  // the other entries of a stepwise list repeat it
    }
  }
  if (intervals.empty()) intervals.push_back(0);
  return intervals;
}

void AddSizes(IV4l2Device& device, std::uint32_t pixelFormat, std::vector<V4l2FormatEntry>* entries) {
  v4l2_frmsizeenum size{};
  size.pixel_format = pixelFormat;
  for (size.index = 0; device.Ioctl(VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
    // The type says which member of the union the driver filled, so it must be tested before any
    // size is read.
    const bool discrete = size.type == V4L2_FRMSIZE_TYPE_DISCRETE;
    const int width = static_cast<int>(discrete ? size.discrete.width : size.stepwise.max_width);
    const int height = static_cast<int>(discrete ? size.discrete.height : size.stepwise.max_height);
    for (REFERENCE_TIME interval : IntervalsOf(device, pixelFormat, width, height))
      entries->push_back({pixelFormat, width, height, interval});
    // A stepwise or continuous range is described in full by its first entry.
    if (!discrete) break;
  }
}

struct Announced {
  const GUID* subtype;
  WORD bitCount;
  DWORD compression;
};

bool AnnouncedAs(std::uint32_t pixelFormat, Announced* pOut) {
  switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV: *pOut = {&MEDIASUBTYPE_YUY2, 16, MakeFourcc('Y', 'U', 'Y', '2')}; return true;
    case V4L2_PIX_FMT_MJPEG: *pOut = {&MEDIASUBTYPE_MJPG, 24, MakeFourcc('M', 'J', 'P', 'G')}; return true;
    case V4L2_PIX_FMT_BGR24: *pOut = {&MEDIASUBTYPE_RGB24, 24, BI_RGB}; return true;
    default: return false;
  }
}
}  // namespace

std::vector<V4l2FormatEntry> ListV4l2Formats(IV4l2Device& device) {
  std::vector<V4l2FormatEntry> entries;
  v4l2_fmtdesc desc{};
  desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (desc.index = 0; device.Ioctl(VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
    Announced announced{};
    if (AnnouncedAs(desc.pixelformat, &announced)) AddSizes(device, desc.pixelformat, &entries);
  }
  return entries;
}

// Matching goes through IntervalOf, so the comparison repeats the rounding that produced the
// entry: 333333 finds the camera's 1/30 again. The first match wins.
v4l2_fract V4l2IntervalFraction(IV4l2Device& device, const V4l2FormatEntry& entry) {
  v4l2_frmivalenum ival{};
  ival.pixel_format = entry.pixelFormat;
  ival.width = static_cast<std::uint32_t>(entry.width);
  ival.height = static_cast<std::uint32_t>(entry.height);
  for (ival.index = 0; device.Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
    if (ival.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    if (IntervalOf(ival.discrete) == entry.frameInterval) return ival.discrete;
  }
  // Without a match the interval is reduced over 10000000: 400000 has the divisor 400000 and gives
  // 1/25, while 333333 shares no factor and stays 333333/10000000.
  const REFERENCE_TIME divisor = std::max<REFERENCE_TIME>(std::gcd(entry.frameInterval, kUnitsPerSecond), 1);
  return {static_cast<std::uint32_t>(entry.frameInterval / divisor), static_cast<std::uint32_t>(kUnitsPerSecond / divisor)};
}

int FindV4l2Format(const std::vector<V4l2FormatEntry>& entries, const AM_MEDIA_TYPE& type) {
  // The size and pointer checks must come before the cast below, which reads a whole
  // VIDEOINFOHEADER from the format block.
  if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo ||
      type.cbFormat < sizeof(VIDEOINFOHEADER) || type.pbFormat == nullptr)
    return -1;
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  const BITMAPINFOHEADER& bmi = vih->bmiHeader;
  int best = -1;
  REFERENCE_TIME bestDistance = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const V4l2FormatEntry& entry = entries[i];
    Announced announced{};
    if (!AnnouncedAs(entry.pixelFormat, &announced) || *announced.subtype != type.subtype) continue;
    const bool rgb = entry.pixelFormat == V4L2_PIX_FMT_BGR24;
    // A top-down RGB type has a negative height, which can never equal the entry's positive one,
    // so it is refused by the size test.
    const LONG height = rgb ? bmi.biHeight : std::abs(bmi.biHeight);  // YUV ignores the sign
    if (bmi.biWidth != entry.width || height != entry.height) continue;
    const REFERENCE_TIME distance = std::abs(entry.frameInterval - vih->AvgTimePerFrame);
    // Asked for 400000, entries of 333333 and 666666 lie 66667 and 266666 away, so the first is
    // chosen. The strict comparison keeps the earlier entry on a tie. A type with AvgTimePerFrame
    // 0 gets the shortest interval, as each distance is then the interval itself.
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}

bool MediaTypeOfV4l2Format(const V4l2FormatEntry& entry, CMediaType* pType, VIDEO_STREAM_CONFIG_CAPS* pCaps) {
  Announced announced{};
  if (!AnnouncedAs(entry.pixelFormat, &announced) || entry.width <= 0 || entry.height <= 0) return false;
  // For 640x480 YUY2 this is 1280 * 480 = 614400 bytes. MJPG frames vary in length, so that type
  // states the size of an uncompressed 24-bit picture instead, 921600 bytes here.
  const DWORD imageBytes = static_cast<DWORD>(DibRowBytes(entry.width, announced.bitCount) * entry.height);
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = entry.frameInterval;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = entry.width;
  vih.bmiHeader.biHeight = entry.height;  // positive: RGB rows bottom-up; YUV ignores the sign
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = announced.bitCount;
  vih.bmiHeader.biCompression = announced.compression;
  vih.bmiHeader.biSizeImage = imageBytes;
  pType->InitMediaType();
  pType->SetType(&MEDIATYPE_Video);
  pType->SetSubtype(announced.subtype);
  pType->SetFormatType(&FORMAT_VideoInfo);
  pType->SetTemporalCompression(FALSE);
  pType->SetSampleSize(imageBytes);
  // On failure pCaps is untouched, but pType has already been partly filled.
  if (!pType->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih)) return false;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  caps.guid = FORMAT_VideoInfo;
  // Minimum and maximum are equal throughout, because an entry stands for one fixed size and rate,
  // not a range.
  caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = SIZE{entry.width, entry.height};
  caps.MinOutputSize = caps.MaxOutputSize = SIZE{entry.width, entry.height};
  caps.OutputGranularityX = caps.OutputGranularityY = 1;
  caps.MinFrameInterval = caps.MaxFrameInterval = entry.frameInterval;
  const long long bitsPerFrame = static_cast<long long>(imageBytes) * 8;
  // The 614400-byte frame at 333333 gives 147456147 bits per second; an unknown interval gives 0
  // instead of dividing by zero.
  const long long bitsPerSecond = entry.frameInterval > 0 ? bitsPerFrame * kUnitsPerSecond / entry.frameInterval : 0;
  // Large pictures can exceed a LONG: 1920x1080 RGB24 at 60 frames per second needs about 2.99
  // billion bits, so the rate is capped at the largest LONG.
  caps.MinBitsPerSecond = caps.MaxBitsPerSecond = static_cast<LONG>(std::min<long long>(bitsPerSecond, 0x7FFFFFFF));
  *pCaps = caps;
  return true;
}
