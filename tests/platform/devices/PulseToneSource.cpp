/*
 * Generates the whole tone up front and hands it to the pin, which copies it out in slices on the
 * streaming thread. The frame counter alone drives the data position, the time stamps and the end
 * of the stream.
 */
#include "tests/platform/devices/PulseToneSource.h"

#include <algorithm>
#include <cstring>

#include "platform/devices/PulseWaveFormat.h"
#include "tests/platform/devices/PulseToneTools.h"

namespace {
constexpr unsigned kToneRate = 44100;
// 44100 / 50 = 882 frames, which is 20 ms or 3528 bytes.
constexpr size_t kFramesPerSample = kToneRate / 50;
constexpr size_t kFrameBytes = 4;
const CLSID kToneSourceClsid = MakeGuid("6F1D0C20-0000-4000-8000-0000000000A1");
}  // namespace

CPulseTonePin::CPulseTonePin(HRESULT* phr, CPulseToneSource* pFilter, std::vector<int16_t> samples,
                             REFERENCE_TIME gap)
    : CSourceStream("tone pin", phr, pFilter, u"Out"), m_samples(std::move(samples)), m_gap(gap) {}

HRESULT CPulseTonePin::GetMediaType(CMediaType* pMediaType) {
  *pMediaType = PcmMediaType(kToneRate, 2, 16);
  return S_OK;
}

HRESULT CPulseTonePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  // Keeps a larger buffer count if downstream asked for one; the size is always one full slice,
  // which FillBuffer relies on.
  pRequest->cBuffers = std::max<LONG>(pRequest->cBuffers, 4);
  pRequest->cbBuffer = static_cast<LONG>(kFramesPerSample * kFrameBytes);
  pRequest->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  return pAlloc->SetProperties(pRequest, &actual);
}

// Rewinds, so each new start of streaming plays the tone from its beginning.
HRESULT CPulseTonePin::OnThreadStartPlay() {
  m_nextFrame = 0;
  return S_OK;
}

HRESULT CPulseTonePin::FillBuffer(IMediaSample* pSample) {
  const size_t totalFrames = m_samples.size() / 2;
  // S_FALSE tells the base class to end the stream.
  if (m_nextFrame >= totalFrames) return S_FALSE;
  const size_t frames = std::min(kFramesPerSample, totalFrames - m_nextFrame);
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  std::memcpy(data, m_samples.data() + m_nextFrame * 2, frames * kFrameBytes);
  pSample->SetActualDataLength(static_cast<LONG>(frames * kFrameBytes));
  const REFERENCE_TIME shift = m_nextFrame >= totalFrames / 2 ? m_gap : 0;
  // Computed from the total frame count, so rounding does not add up: frame 882 gives 200000
  // units. With a 1 s tone and a 0.5 s gap, frame 22050 is stamped 1.0 s, not 0.5 s.
  REFERENCE_TIME start = shift + static_cast<REFERENCE_TIME>(m_nextFrame) * 10000000 / kToneRate;
  m_nextFrame += frames;
  REFERENCE_TIME stop = shift + static_cast<REFERENCE_TIME>(m_nextFrame) * 10000000 / kToneRate;
  pSample->SetTime(&start, &stop);
  pSample->SetSyncPoint(TRUE);
  return S_OK;
}

CPulseToneSource::CPulseToneSource(double seconds, double gapSeconds, HRESULT* phr)
    : CSource("tone source", nullptr, kToneSourceClsid) {
  new CPulseTonePin(phr, this, ToneFrames(kToneRate, 2, seconds), static_cast<REFERENCE_TIME>(gapSeconds * 1e7));
}

CGraphRef<IBaseFilter> CPulseToneSource::Create(double seconds, double gapSeconds) {
  HRESULT hr = S_OK;
  auto* source = new CPulseToneSource(seconds, gapSeconds, &hr);
  CGraphRef<IBaseFilter> filter;
  source->NonDelegatingQueryInterface(IID_IBaseFilter, filter.put_void());
  return filter;
}
