/*
 * Makes the decoder filters and drives one through a whole streaming session: connect, pause, run,
 * push the packets, end the stream, stop, disconnect. No filter graph takes part, so the code
 * joins the pins and changes the states itself. What happened gathers in the returned DecodeRun,
 * while unexpected results during streaming are reported as test failures on the spot.
 */
#include "tests/outside/decoders/DecodeRun.h"

#include <gtest/gtest.h>

#include "outside/decoders/OrnAudioDecoder.h"
#include "outside/decoders/OrnVideoDecoder.h"
#include "tests/outside/decoders/PacketSource.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"

namespace {

CGraphRef<IBaseFilter> FromCreator(CUnknown* (*create)(LPUNKNOWN, HRESULT*)) {
  HRESULT hr = S_OK;
  CUnknown* object = create(nullptr, &hr);
  CGraphRef<IBaseFilter> filter;
  if (object != nullptr && SUCCEEDED(hr)) object->NonDelegatingQueryInterface(IID_IBaseFilter, filter.put_void());
  return filter;
}

void SetState(std::initializer_list<IBaseFilter*> filters, FILTER_STATE state) {
  for (IBaseFilter* f : filters) {
    const HRESULT hr = state == State_Running ? f->Run(0) : state == State_Paused ? f->Pause() : f->Stop();
    // SUCCEEDED rather than S_OK, because Pause may answer S_FALSE while a filter still waits for
    // its first sample.
    EXPECT_TRUE(SUCCEEDED(hr));
  }
}

}  // namespace

CGraphRef<IBaseFilter> NewVideoDecoder() { return FromCreator(COrnVideoDecoder::CreateInstance); }
CGraphRef<IBaseFilter> NewAudioDecoder() { return FromCreator(COrnAudioDecoder::CreateInstance); }

DecodeRun RunDecoder(IBaseFilter* decoder, const DemuxedStream& stream, CFrameSink::AcceptType accept) {
  DecodeRun run;
  auto source = CPacketSource::Create(stream.types);
  auto sink = CFrameSink::Create(std::move(accept));
  CGraphRef<IPin> in = FirstPin(decoder, PINDIR_INPUT);
  CGraphRef<IPin> out = FirstPin(decoder, PINDIR_OUTPUT);
  run.connectIn = source->OutputPin()->Connect(in.get(), nullptr);
  if (run.connectIn == S_OK) run.connectOut = out->Connect(sink->InputPin(), nullptr);
  // A refused connection skips the streaming and leaves samples empty; connectOut keeps its E_FAIL
  // when the input side was refused.
  if (run.connectIn == S_OK && run.connectOut == S_OK) {
    AM_MEDIA_TYPE mt{};
    if (in->ConnectionMediaType(&mt) == S_OK) run.inputType = mt;
    // The format block that ConnectionMediaType fills in belongs to the caller; mt starts zeroed,
    // so a failed call leaves nothing to free.
    FreeMediaType(mt);
    run.outputType = sink->ConnectedType();
    // Downstream first, so that each filter can already receive when the one feeding it starts.
    SetState({sink.get(), decoder, source.get()}, State_Paused);
    SetState({sink.get(), decoder, source.get()}, State_Running);
    for (const TestPacket& p : stream.packets) {
      if (p.flushBefore) {
        EXPECT_EQ(source->BeginFlush(), S_OK);
        EXPECT_EQ(source->EndFlush(), S_OK);
      }
      if (p.segmentBefore != kNoTime) {
        EXPECT_EQ(source->NewSegment(p.segmentBefore), S_OK);
      }
      const HRESULT hr =
          source->Push(p.bytes.data(), static_cast<int>(p.bytes.size()), p.start, p.syncPoint, p.typeChange);
      EXPECT_EQ(hr, S_OK);
    }
    source->EndOfStream();
    SetState({sink.get(), decoder, source.get()}, State_Stopped);
    run.samples = sink->Samples();
    run.endOfStreams = sink->EndOfStreams();
  }
  for (IPin* p : {source->OutputPin(), in.get(), out.get(), sink->InputPin()}) p->Disconnect();
  return run;
}
