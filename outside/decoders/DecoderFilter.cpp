/*
 * Runs a codec session inside a transform filter. StartStreaming opens the codec; each media
 * sample then goes through Receive and DecodeSample into the session, which hands every decoded
 * frame to DeliverFrame through the FrameSink callback. DeliverOutput stamps a finished sample and
 * sends it downstream. A flush only sets a flag, which the next Receive acts on, and StopStreaming
 * closes the session.
 */
#include "outside/decoders/DecoderFilter.h"

#include <algorithm>

#include "platform/dshow/core/MediaSample.h"

CDecoderFilter::CDecoderFilter(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CTransformFilter(pName, pUnk, clsid) {}

HRESULT CDecoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IOrnDecoderCallLog) return GetInterface(static_cast<IOrnDecoderCallLog*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

std::int64_t CDecoderFilter::SampleTime(IMediaSample* pSample) {
  REFERENCE_TIME start = 0, stop = 0;
  return SUCCEEDED(pSample->GetTime(&start, &stop)) ? start : AV_NOPTS_VALUE;
}

HRESULT CDecoderFilter::SetBuffers(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp, LONG buffers,
                                   LONG bytes) {
  // The buffer count is only ever raised: a request for 1 with buffers at 4 becomes 4, one for 6
  // stays 6.
  pProp->cBuffers = std::max(pProp->cBuffers, buffers);
  pProp->cbBuffer = bytes;
  if (pProp->cbAlign <= 0) pProp->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAllocator->SetProperties(pProp, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant smaller buffers, which could not hold a whole output.
  return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

HRESULT CDecoderFilter::StartStreaming() {
  m_bDiscontinuity = true;
  // The codec is opened afresh here, so a flush left from before has nothing to drop.
  m_bFlushed = false;
  return OpenCodec();
}

HRESULT CDecoderFilter::StopStreaming() {
  m_session.Close();
  ReleaseStreamingState();
  return S_OK;
}

HRESULT CDecoderFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_bSegmentInside = tStart > 0;
  return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

HRESULT CDecoderFilter::EndFlush() {
  // The codec belongs to the streaming path: the next packet drops what it holds.
  m_bFlushed = true;
  return CTransformFilter::EndFlush();
}

CCodecSession::FrameSink CDecoderFilter::FrameSink() {
  return [this](const AVFrame& frame) { return DeliverFrame(frame); };
}

HRESULT CDecoderFilter::Receive(IMediaSample* pSample) {
  // Samples of other streams are not media data and pass on undecoded.
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);
  // The exchange reads and clears the flag in one step, so each flush is handled once and one
  // arriving meanwhile is not lost.
  if (m_bFlushed.exchange(false)) {
    m_session.Flush();
    DropHeldOutput();
    m_bDiscontinuity = true;
  }
  if (pSample->IsDiscontinuity() == S_OK) m_bDiscontinuity = true;
  AM_MEDIA_TYPE* pmt = nullptr;
  // S_OK means the sample carries a new type. It applies to this very sample, so the change comes
  // before decoding.
  if (pSample->GetMediaType(&pmt) == S_OK && pmt != nullptr) {
    ChangeInputType(*pmt);
    DeleteMediaType(pmt);
  }
  return DecodeSample(pSample);
}

HRESULT CDecoderFilter::DecodeSample(IMediaSample* pSample) {
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data))) return S_OK;
  return m_session.Decode(data, pSample->GetActualDataLength(), SampleTime(pSample), FrameSink());
}

// Draining first sends the frames still held in the codec downstream ahead of the end-of-stream
// notice.
HRESULT CDecoderFilter::EndOfStream() {
  // The input pin holds m_csReceive here, as for Receive.
  m_session.Drain(FrameSink());
  return CTransformFilter::EndOfStream();
}

// Takes over the caller's reference to pOut and releases it even when delivery fails. The
// discontinuity mark goes on one sample and is then cleared.
HRESULT CDecoderFilter::DeliverOutput(IMediaSample* pOut, REFERENCE_TIME start, REFERENCE_TIME stop, LONG length) {
  pOut->SetTime(&start, &stop);
  pOut->SetActualDataLength(length);
  pOut->SetSyncPoint(TRUE);
  pOut->SetDiscontinuity(m_bDiscontinuity ? TRUE : FALSE);
  m_bDiscontinuity = false;
  const HRESULT hr = m_pOutput->Deliver(pOut);
  pOut->Release();
  return hr;
}
