#pragma once
// CInbandFormatWatch: notices when a stream's format changes inside its own packets, as where recordings of
// different picture sizes or sound were joined into one transport stream. The library's readers of such
// streams hand no new codec private data or parameter change on, so the change is seen in the packets' own
// bytes: the parameter sets of H.264 and HEVC and the sequence header of MPEG-2 video in key frames, the
// sampling rate and channel configuration of every AAC packet's ADTS header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/WinTypes.h"

extern "C" {
#include <libavcodec/codec_par.h>
}

struct InbandChange {
  // Video: the stream's private data now, in the form the stream carries it (start codes, or MPEG-2's
  // sequence header and extension). Empty for AAC, whose private data stays none.
  std::vector<BYTE> extradata;
  // A parameter-change record: the new picture size and sample aspect, or the new channel count and rate.
  // Empty when the new configuration cannot be read.
  std::vector<std::uint8_t> paramChange;
};

class CInbandFormatWatch {
 public:
  // Streams whose format travels in their packets: H.264 and HEVC in start-code form, MPEG-2 video, and AAC
  // without private data (each packet an ADTS frame).
  static bool Watches(const AVCodecParameters& par);
  // Starts from the format the stream was opened with.
  explicit CInbandFormatWatch(const AVCodecParameters& par);

  // True when this packet carries a format that differs from the last one seen, with what the new one is.
  // Video is looked at in key frames only: parameter sets come with them.
  bool Changed(const BYTE* data, std::size_t size, bool keyFrame, InbandChange* change);

 private:
  bool VideoChanged(const BYTE* data, std::size_t size, InbandChange* change);
  bool AudioChanged(const BYTE* data, std::size_t size, InbandChange* change);

  AVCodecID m_codec;
  std::vector<BYTE> m_sequence;  // video: the sequence sets (or header) last seen
  int m_audioConfig = -1;        // AAC: sampling index << 4 | channel configuration last seen; -1 unknown
};
