#pragma once
// CCodecSession: one libavcodec decoder at work: opened for a codec with its private data, fed packets with
// times in 100 ns, and handing every picture or block of sound it gives back to a callback. Both decoders
// use it; they differ in what they do with the frames.
//
// Not thread-safe: the decoder's streaming path owns it (under the transform's receive lock).
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/base/WinTypes.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

class CCodecSession {
 public:
  // What a frame is handed to; a failure stops the feeding and is returned from it.
  using FrameSink = std::function<HRESULT(const AVFrame& frame)>;

  CCodecSession() = default;
  ~CCodecSession();
  CCodecSession(const CCodecSession&) = delete;
  CCodecSession& operator=(const CCodecSession&) = delete;

  // configure may set further fields of the context (sizes, channels) before it opens. E_FAIL when the
  // library has no decoder for the codec or refuses to open it.
  HRESULT Open(AVCodecID codec, const std::vector<std::uint8_t>& extradata,
               const std::function<void(AVCodecContext&)>& configure);
  void Close();
  bool IsOpen() const { return m_pContext != nullptr; }

  // time: the packet's presentation time in 100 ns, or AV_NOPTS_VALUE. A packet the library cannot decode
  // is skipped (S_OK): damaged data never ends the stream.
  HRESULT Decode(const BYTE* data, int size, std::int64_t time, const FrameSink& sink);
  // Gives the frames the decoder still holds (end of stream), then makes it ready for new data.
  HRESULT Drain(const FrameSink& sink);
  // Forgets everything buffered (a seek or flush upstream).
  void Flush();

 private:
  HRESULT ReceiveFrames(const FrameSink& sink);

  AVCodecContext* m_pContext = nullptr;
  AVPacket* m_pPacket = nullptr;
  AVFrame* m_pFrame = nullptr;
};

// The 100 ns time base in which the sessions take and give times.
inline constexpr AVRational kReferenceTimeBase{1, 10000000};
