#include "outside/decoders/CodecSession.h"

#include <cstring>

CCodecSession::~CCodecSession() { Close(); }

void CCodecSession::Close() {
  avcodec_free_context(&m_pContext);
  av_packet_free(&m_pPacket);
  av_frame_free(&m_pFrame);
}

HRESULT CCodecSession::Open(AVCodecID codec, const std::vector<std::uint8_t>& extradata,
                            const std::function<void(AVCodecContext&)>& configure) {
  Close();
  const AVCodec* decoder = avcodec_find_decoder(codec);
  if (decoder == nullptr) return E_FAIL;
  m_pContext = avcodec_alloc_context3(decoder);
  m_pPacket = av_packet_alloc();
  m_pFrame = av_frame_alloc();
  if (m_pContext == nullptr || m_pPacket == nullptr || m_pFrame == nullptr) {
    Close();
    return E_OUTOFMEMORY;
  }
  if (!extradata.empty()) {
    // The library reads private data in wide words: it needs zeroed padding after the bytes.
    m_pContext->extradata =
        static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (m_pContext->extradata == nullptr) {
      Close();
      return E_OUTOFMEMORY;
    }
    std::memcpy(m_pContext->extradata, extradata.data(), extradata.size());
    m_pContext->extradata_size = static_cast<int>(extradata.size());
  }
  m_pContext->pkt_timebase = kReferenceTimeBase;
  if (configure) configure(*m_pContext);
  if (avcodec_open2(m_pContext, decoder, nullptr) < 0) {
    Close();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CCodecSession::Decode(const BYTE* data, int size, std::int64_t time, const FrameSink& sink) {
  if (!IsOpen()) return E_UNEXPECTED;
  if (data == nullptr || size <= 0) return S_OK;
  // A copy with the padding the library's readers need; samples of the upstream allocator have none.
  if (av_new_packet(m_pPacket, size) < 0) return E_OUTOFMEMORY;
  std::memcpy(m_pPacket->data, data, static_cast<size_t>(size));
  m_pPacket->pts = time;
  int ret = avcodec_send_packet(m_pContext, m_pPacket);
  HRESULT hr = S_OK;
  if (ret == AVERROR(EAGAIN)) {
    // The decoder holds frames it must give first; then it takes the packet.
    hr = ReceiveFrames(sink);
    if (SUCCEEDED(hr)) ret = avcodec_send_packet(m_pContext, m_pPacket);
  }
  av_packet_unref(m_pPacket);
  if (FAILED(hr)) return hr;
  if (ret < 0 && ret != AVERROR(EAGAIN)) return S_OK;  // a damaged packet: skipped
  return ReceiveFrames(sink);
}

HRESULT CCodecSession::Drain(const FrameSink& sink) {
  if (!IsOpen()) return S_OK;
  HRESULT hr = S_OK;
  if (avcodec_send_packet(m_pContext, nullptr) >= 0) hr = ReceiveFrames(sink);
  avcodec_flush_buffers(m_pContext);
  return hr;
}

void CCodecSession::Flush() {
  if (IsOpen()) avcodec_flush_buffers(m_pContext);
}

HRESULT CCodecSession::ReceiveFrames(const FrameSink& sink) {
  for (;;) {
    const int ret = avcodec_receive_frame(m_pContext, m_pFrame);
    if (ret < 0) return S_OK;  // EAGAIN, end of stream or a decoding error: nothing more now
    const HRESULT hr = sink(*m_pFrame);
    av_frame_unref(m_pFrame);
    if (FAILED(hr)) return hr;
  }
}
