#pragma once
// Media types for filter and graph tests: uncompressed video described by a VIDEOINFOHEADER, and the frame
// stamp the test source writes into every frame so sinks can tell which frame they got.
#include <cstdint>
#include <cstring>

#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/core/MediaType.h"

struct TestVideoFormat {
  GUID subtype = MEDIASUBTYPE_RGB32;
  LONG width = 320;
  LONG height = 240;
  WORD bitCount = 32;
  REFERENCE_TIME frameDuration = 400000;  // 25 frames per second

  LONG FrameBytes() const { return width * (height < 0 ? -height : height) * bitCount / 8; }
};

// A complete video type: FORMAT_VideoInfo with the frame size, bit count and frame duration.
inline CMediaType MakeVideoType(const TestVideoFormat& format) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&format.subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  mt.SetSampleSize(static_cast<ULONG>(format.FrameBytes()));
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = format.frameDuration;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = format.width;
  vih.bmiHeader.biHeight = format.height;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = format.bitCount;
  vih.bmiHeader.biCompression = BI_RGB;
  vih.bmiHeader.biSizeImage = static_cast<DWORD>(format.FrameBytes());
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  return mt;
}

// The frame number a source wrote at the start of a frame (frames are at least 8 bytes).
inline std::uint64_t ReadFrameStamp(const BYTE* frame) {
  std::uint64_t stamp = 0;
  std::memcpy(&stamp, frame, sizeof stamp);
  return stamp;
}

inline void WriteFrameStamp(BYTE* frame, std::uint64_t stamp) { std::memcpy(frame, &stamp, sizeof stamp); }
