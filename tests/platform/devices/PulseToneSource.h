#pragma once
// CPulseToneSource: a clip's decoded sound for the renderer tests, a source filter whose one pin pushes a
// 16-bit stereo 44100 Hz PCM tone (PulseToneTools.h) in 20 ms samples stamped by their frame count from
// stream time 0, as fast as downstream takes them, and ends the stream after the given duration. With a
// gap, the second half of the tone is stamped that much later: only a renderer that plays by sample time
// leaves the gap silent.
#include <vector>

#include "platform/dshow/base/Source.h"
#include "platform/dshow/base/SourceStream.h"
#include "platform/dshow/core/GraphRef.h"

class CPulseToneSource;

class CPulseTonePin : public CSourceStream {
 public:
  CPulseTonePin(HRESULT* phr, CPulseToneSource* pFilter, std::vector<int16_t> samples, REFERENCE_TIME gap);

  HRESULT GetMediaType(CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
  HRESULT FillBuffer(IMediaSample* pSample) override;
  HRESULT OnThreadStartPlay() override;

 private:
  std::vector<int16_t> m_samples;  // interleaved stereo
  REFERENCE_TIME m_gap;
  size_t m_nextFrame = 0;          // streaming thread only
};

class CPulseToneSource : public CSource {
 public:
  static CGraphRef<IBaseFilter> Create(double seconds, double gapSeconds = 0);

 private:
  CPulseToneSource(double seconds, double gapSeconds, HRESULT* phr);
};
