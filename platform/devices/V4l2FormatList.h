#pragma once
// The formats a V4L2 camera offers, one entry per (pixel format, frame size, frame interval), in the
// driver's order, and the media type and 128-byte capability record each entry stands for. YUYV is
// announced as YUY2, MJPG as MJPG and RGB24 as bottom-up RGB24; other pixel formats are left out.
// Stepwise and continuous sizes or intervals are represented by their largest size and shortest interval.
#include <cstdint>
#include <vector>

#include "platform/devices/V4l2Device.h"
#include "platform/dshow/FormatRecords.h"
#include "platform/dshow/MediaType.h"

struct V4l2FormatEntry {
  std::uint32_t pixelFormat = 0;  // V4L2 fourcc
  int width = 0;
  int height = 0;
  REFERENCE_TIME frameInterval = 0;  // 100-ns units
};

std::vector<V4l2FormatEntry> ListV4l2Formats(IV4l2Device& device);

// The entry as a FORMAT_VideoInfo type and its capability record; false for a pixel format not announced.
bool MediaTypeOfV4l2Format(const V4l2FormatEntry& entry, CMediaType* pType, VIDEO_STREAM_CONFIG_CAPS* pCaps);
