#pragma once
// IKeyFrameInfo: the key-frame times of the active video stream, for players that show or snap to them.
#include "splitter/DemuxerInterfaces.h"

struct IKeyFrameInfo : IUnknown {
  // S_OK with the count; S_FALSE when every frame is a key frame (the times are then of no use).
  virtual HRESULT GetKeyFrameCount(UINT* pnKFs) = 0;
  // pFormat must be TIME_FORMAT_MEDIA_TIME. *pnKFs: the array's capacity in, the number of times written out.
  virtual HRESULT GetKeyFrames(const GUID* pFormat, REFERENCE_TIME* pKFs, UINT* pnKFs) = 0;
};
