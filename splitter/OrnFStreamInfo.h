#pragma once
// COrnFStreamInfo: the media types and the description of one library stream, built when the demuxer adds
// the stream. The result tells the demuxer whether to offer the stream.
#include <string>

#include "splitter/StreamInfo.h"
#include "splitter/StreamMarks.h"

extern "C" {
#include <libavformat/avformat.h>
}

class COrnFStreamInfo : public CStreamInfo {
 public:
  // hr: S_OK; S_FALSE, without types, for the extension view of a stereoscopic video, which is not offered
  // but read with its base view; or a failure for a stream that is not to be offered (E_FAIL for media types
  // other than video, audio and subtitles).
  COrnFStreamInfo(AVFormatContext* avctx, AVStream* avstream, const char* containerFormat, HRESULT& hr,
                  const StreamMarks& marks = {});

  std::string containerFormat;
};
