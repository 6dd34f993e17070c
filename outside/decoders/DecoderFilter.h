#pragma once
// CDecoderFilter: what both outside decoders share. A transform whose every input packet goes to a codec
// session and may give any number of output samples; the codec's held frames come out before the end of
// stream; a flush makes the next packet drop what the codec holds; the settings calls are recorded and read
// back through IOrnDecoderCallLog; a new input type that comes with a sample (an in-band parameter change)
// goes to the derived decoder first. A derived decoder says what a frame becomes (DeliverFrame) and may take
// over how a sample is decoded (DecodeSample).
#include <atomic>
#include <cstdint>

#include "outside/decoders/CodecSession.h"
#include "outside/decoders/DecoderCallLog.h"
#include "platform/dshow/base/TransformFilter.h"

class CDecoderFilter : public CTransformFilter, public IOrnDecoderCallLog {
 public:
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // IOrnDecoderCallLog
  HRESULT GetCallCount(LONG* pCount) override { return m_callLog.GetCallCount(pCount); }
  HRESULT GetCall(LONG index, DecoderSettingsCall* pCall) override { return m_callLog.GetCall(index, pCall); }

 protected:
  CDecoderFilter(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid);

  // Opens the codec for the connected input type; called when streaming starts.
  virtual HRESULT OpenCodec() = 0;
  // One picture or block of sound from the codec, on the streaming thread.
  virtual HRESULT DeliverFrame(const AVFrame& frame) = 0;
  // A new input type came with a sample: take it (reopening the codec) or ignore a type it cannot read.
  virtual void ChangeInputType(const AM_MEDIA_TYPE& mt) = 0;
  // One input sample; by default its bytes and time go to the codec.
  virtual HRESULT DecodeSample(IMediaSample* pSample);
  // What the streaming thread drops when streaming stops (scalers, resamplers).
  virtual void ReleaseStreamingState() {}
  // After a flush: what the derived decoder holds of the old position (resampler delay).
  virtual void DropHeldOutput() {}

  // The input sample's presentation time, or the library's "none".
  static std::int64_t SampleTime(IMediaSample* pSample);
  // Asks the allocator for at least that many buffers of that many bytes; E_FAIL when it gives less room.
  static HRESULT SetBuffers(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp, LONG buffers, LONG bytes);
  // Times, marks and delivers an output sample filled with length bytes, and releases it.
  HRESULT DeliverOutput(IMediaSample* pOut, REFERENCE_TIME start, REFERENCE_TIME stop, LONG length);
  // Hands every frame the codec gives to DeliverFrame.
  CCodecSession::FrameSink FrameSink();
  // True when the current segment starts inside the stream (after a seek): output timed before its start
  // is what the codec needed to reach the seek's target, not something to show or play. A segment from the
  // stream's beginning keeps everything, also a file's own times below 0.
  bool SegmentStartsInside() const { return m_bSegmentInside; }

  CDecoderCallLog m_callLog;
  // Streaming state, under m_csReceive.
  CCodecSession m_session;

 private:
  bool m_bDiscontinuity = true;          // the next sample out starts anew (streaming start, flush)
  std::atomic<bool> m_bFlushed{false};   // set by EndFlush, taken by the next Receive
  std::atomic<bool> m_bSegmentInside{false};  // the last new segment started after 0
};
