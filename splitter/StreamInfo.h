#pragma once
// CStreamInfo: what one offered stream proposes downstream: its media types, best first, and a text that
// names the codec (the stream description shown to users).
#include <string>
#include <vector>

#include "platform/dshow/core/AmMediaType.h"

class CStreamInfo {
 public:
  CStreamInfo() = default;
  virtual ~CStreamInfo();
  CStreamInfo(const CStreamInfo&) = delete;
  CStreamInfo& operator=(const CStreamInfo&) = delete;

  // Each type owns its format block (task memory), freed with the stream info.
  std::vector<AM_MEDIA_TYPE> mtypes;
  std::string codecInfo;
};
