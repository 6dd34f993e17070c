#pragma once
// CPictureSource: a source whose frames are pictures a test draws, with chosen sample times. Each frame n
// is made by a function of n; its sample starts at timeOffset + n * frameDuration, so a negative offset
// makes every frame late on the clock. The stream ends after frameCount frames (0: never).
#include <functional>
#include <vector>

#include "platform/dshow/base/Source.h"
#include "platform/dshow/base/SourceStream.h"
#include "platform/dshow/core/GraphRef.h"
#include "tests/platform/dshow/kit/TestMediaTypes.h"

struct PictureSourceConfig {
  TestVideoFormat format;  // a positive height is a bottom-up bitmap, as on the platform
  int frameCount = 1;
  REFERENCE_TIME timeOffset = 0;
  // The bytes of frame n, at least format.FrameBytes() long.
  std::function<std::vector<BYTE>(int n)> picture;
};

class CPictureStream : public CSourceStream {
 public:
  CPictureStream(HRESULT* phr, CSource* pFilter, PictureSourceConfig config);

  HRESULT OnThreadCreate() override;
  HRESULT GetMediaType(CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
  HRESULT FillBuffer(IMediaSample* pSample) override;

 private:
  PictureSourceConfig m_config;
  int m_next = 0;  // the streaming thread's
};

class CPictureSource : public CSource {
 public:
  static CGraphRef<CPictureSource> Create(PictureSourceConfig config);
  IPin* OutputPin();

 private:
  explicit CPictureSource(PictureSourceConfig config);
  CPictureStream* m_pStream = nullptr;  // owned by the CSource base
};

// A picture of w x h whose four quadrants have the colours given (blue, green, red), top row first,
// laid out as bytes of the format: 24 or 32 bits, rows padded to 4 bytes, bottom-up for a positive height.
struct Bgr {
  BYTE b, g, r;
};
std::vector<BYTE> QuadrantPicture(const TestVideoFormat& format, Bgr topLeft, Bgr topRight, Bgr bottomLeft,
                                  Bgr bottomRight);
