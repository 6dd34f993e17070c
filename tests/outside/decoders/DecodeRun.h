#pragma once
// Running a decoder between a packet source and a frame sink: the source offers a stream's media types
// (read from a file with the splitter's demuxer, as the splitter's pin offers them, or given by the test),
// pushes the packets, ends the stream, and the run returns what the sink received.
#include <string>
#include <vector>

#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/core/MediaType.h"
#include "tests/outside/decoders/FrameSink.h"
#include "tests/outside/decoders/SplitterStream.h"

struct DecodeRun {
  HRESULT connectIn = E_FAIL;
  HRESULT connectOut = E_FAIL;
  CMediaType inputType;   // the type the decoder's input took
  CMediaType outputType;  // the type the sink took
  std::vector<SinkSample> samples;
  int endOfStreams = 0;
};

CGraphRef<IBaseFilter> NewVideoDecoder();
CGraphRef<IBaseFilter> NewAudioDecoder();

DecodeRun RunDecoder(IBaseFilter* decoder, const DemuxedStream& stream, CFrameSink::AcceptType accept);
