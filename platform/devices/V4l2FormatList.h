#pragma once
// The formats a V4L2 camera offers, one entry per (pixel format, frame size, frame interval), in the
// driver's order, and the media type and 128-byte capability record each entry stands for. YUYV is
// announced as YUY2, MJPG as MJPG and RGB24 as bottom-up RGB24; other pixel formats are left out.
// Stepwise and continuous sizes or intervals are represented by their largest size and shortest interval.
#include <linux/videodev2.h>

#include <cstdint>
#include <vector>

#include "platform/devices/V4l2Device.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaType.h"

struct V4l2FormatEntry {
  std::uint32_t pixelFormat = 0;  // V4L2 fourcc
  int width = 0;
  int height = 0;
  REFERENCE_TIME frameInterval = 0;  // 100-ns units
};

std::vector<V4l2FormatEntry> ListV4l2Formats(IV4l2Device& device);

// The entry's frame interval as the camera itself states it (1/30 rather than 333333/10000000), so that
// setting it gives the camera's own rate; a fraction of 100-ns units for a camera that lists none.
v4l2_fract V4l2IntervalFraction(IV4l2Device& device, const V4l2FormatEntry& entry);

// The entry a video type asks for: the same announced subtype and frame size (an RGB24 type must be
// bottom-up, as that is what is delivered), and of that format and size the entry whose interval lies
// nearest the type's AvgTimePerFrame (a camera offers a few rates, a caller asks for any). -1 for none.
int FindV4l2Format(const std::vector<V4l2FormatEntry>& entries, const AM_MEDIA_TYPE& type);

// The entry as a FORMAT_VideoInfo type and its capability record; false for a pixel format not announced.
bool MediaTypeOfV4l2Format(const V4l2FormatEntry& entry, CMediaType* pType, VIDEO_STREAM_CONFIG_CAPS* pCaps);
