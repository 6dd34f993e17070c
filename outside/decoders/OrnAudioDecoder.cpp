/*
 * Turns audio packets into 16-bit PCM of one fixed channel count and rate. While connecting,
 * SetMediaType parses the input type into m_input and later copies its channels and rate as the
 * output's, so the input side has to be set first. On the streaming path a decoded frame passes
 * from DeliverFrame through the converter into m_pcm, loses what lies before a seek's target, and
 * is cut into timed samples by DeliverPcm. m_rtNext carries the end time of the last sound over to
 * a frame that has no time of its own.
 */
#include "outside/decoders/OrnAudioDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"

namespace {

constexpr int kOutputBuffers = 8;
// A quarter of a second per buffer: longer decoded blocks are cut, so any frame fits.
constexpr int kBufferDivisor = 4;

// Used both to offer the output type and to check a proposed one, so the two cannot drift apart.
// Stereo at 44100 gives a block of 4 bytes and 176400 bytes a second.
WAVEFORMATEX PcmHeader(const AudioInputFormat& in) {
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = static_cast<WORD>(in.channels);
  wfx.nSamplesPerSec = static_cast<DWORD>(in.sampleRate);
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = static_cast<WORD>(in.channels * 2);
  wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
  wfx.cbSize = 0;
  return wfx;
}

}  // namespace

CUnknown* COrnAudioDecoder::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  auto* filter = new (std::nothrow) COrnAudioDecoder(pUnk);
  if (filter == nullptr) *phr = E_OUTOFMEMORY;
  return filter;
}

COrnAudioDecoder::COrnAudioDecoder(LPUNKNOWN pUnk)
    : CDecoderFilter("OrnAudioDecoder", pUnk, CLSID_OrnAudioDecoder) {}

HRESULT COrnAudioDecoder::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IOrnAudioSettings) return GetInterface(static_cast<IOrnAudioSettings*>(this), ppv);
  return CDecoderFilter::NonDelegatingQueryInterface(riid, ppv);
}

BOOL COrnAudioDecoder::GetInputFormat(int format) {
  // Logged before the range check, so a number outside the set is recorded too and then answers
  // FALSE.
  m_callLog.Record(6, {format});
  std::lock_guard guard(m_settingsMutex);
  return format >= 0 && static_cast<size_t>(format) < m_enabledFormats.size() &&
                 m_enabledFormats.test(static_cast<size_t>(format))
             ? TRUE
             : FALSE;
}

HRESULT COrnAudioDecoder::SetInputFormat(int format, BOOL enabled) {
  m_callLog.Record(7, {format, enabled});
  std::lock_guard guard(m_settingsMutex);
  // The set has 64 places, so 0 to 63 pass. The check has to come before set(), which throws on a
  // position past the end.
  if (format < 0 || static_cast<size_t>(format) >= m_enabledFormats.size()) return E_INVALIDARG;
  m_enabledFormats.set(static_cast<size_t>(format), enabled != FALSE);
  return S_OK;
}

HRESULT COrnAudioDecoder::SetBitstreamConfig(int codec, BOOL enabled) {
  m_callLog.Record(9, {codec, enabled});
  return S_OK;
}

HRESULT COrnAudioDecoder::CheckInputType(const CMediaType* mtIn) {
  AudioInputFormat format;
  return ParseAudioInputType(*mtIn, &format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT COrnAudioDecoder::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  AudioInputFormat in;
  if (!ParseAudioInputType(*mtIn, &in)) return VFW_E_TYPE_NOT_ACCEPTED;
  // A new input type in the middle of the stream keeps the connected output: the sound is converted to it.
  if (m_pOutput != nullptr && m_pOutput->IsConnected() && *mtOut == m_pOutput->CurrentMediaType()) return S_OK;
  if (*mtOut->Type() != MEDIATYPE_Audio || *mtOut->Subtype() != MEDIASUBTYPE_PCM ||
      *mtOut->FormatType() != FORMAT_WaveFormatEx || mtOut->FormatLength() < sizeof(WAVEFORMATEX))
    return VFW_E_TYPE_NOT_ACCEPTED;
  WAVEFORMATEX out{};
  std::memcpy(&out, mtOut->Format(), sizeof out);
  const WAVEFORMATEX offered = PcmHeader(in);
  // The average byte rate and cbSize are not compared, so a type that differs only there still
  // passes.
  const bool same = out.wFormatTag == offered.wFormatTag && out.nChannels == offered.nChannels &&
                    out.nSamplesPerSec == offered.nSamplesPerSec && out.wBitsPerSample == offered.wBitsPerSample &&
                    out.nBlockAlign == offered.nBlockAlign;
  return same ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT COrnAudioDecoder::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  AudioInputFormat in;
  if (!ParseAudioInputType(m_pInput->CurrentMediaType(), &in)) return E_UNEXPECTED;
  const WAVEFORMATEX wfx = PcmHeader(in);
  pMediaType->InitMediaType();
  pMediaType->SetType(&MEDIATYPE_Audio);
  pMediaType->SetSubtype(&MEDIASUBTYPE_PCM);
  pMediaType->SetFormatType(&FORMAT_WaveFormatEx);
  pMediaType->SetTemporalCompression(FALSE);
  pMediaType->SetSampleSize(wfx.nBlockAlign);
  return pMediaType->SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx) ? S_OK : E_OUTOFMEMORY;
}

HRESULT COrnAudioDecoder::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  if (direction == PINDIR_INPUT) return ParseAudioInputType(*pmt, &m_input) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  // CheckTransform has made sure the type is ours: the input's channels and rate.
  m_outputChannels = m_input.channels;
  m_outputRate = m_input.sampleRate;
  return S_OK;
}

HRESULT COrnAudioDecoder::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) {
  // Whole sample frames per buffer, so a cut never splits one.
  const int perSecond = m_outputRate * BytesPerFrame();
  // Dividing by the frame size and multiplying back rounds down to whole frames: stereo at 11025
  // makes 44100 bytes a second, a quarter is 11025, and the request becomes 11024. The max keeps
  // room for at least one frame.
  return SetBuffers(pAllocator, pProp, kOutputBuffers,
                    std::max(perSecond / kBufferDivisor / BytesPerFrame(), 1) * BytesPerFrame());
}

HRESULT COrnAudioDecoder::OpenCodec() {
  // Reset here and not in OpenSession, so a type change in mid-stream, which calls OpenSession
  // alone, keeps the running time.
  m_rtNext = 0;
  return OpenSession();
}

HRESULT COrnAudioDecoder::OpenSession() {
  const AudioInputFormat& in = m_input;
  return m_session.Open(in.codec, in.extradata, [&in](AVCodecContext& ctx) {
    // A layout already in the context is freed first, because av_channel_layout_default overwrites
    // it without freeing.
    av_channel_layout_uninit(&ctx.ch_layout);
    av_channel_layout_default(&ctx.ch_layout, in.channels);
    ctx.sample_rate = in.sampleRate;
    ctx.block_align = in.blockAlign;
    ctx.bits_per_coded_sample = in.bitsPerSample;
    ctx.bit_rate = in.bitRate;
  });
}

void COrnAudioDecoder::ChangeInputType(const AM_MEDIA_TYPE& mt) {
  // Parsed into a local first, so an unreadable type leaves m_input and the session as they were.
  AudioInputFormat changed;
  if (!ParseAudioInputType(mt, &changed)) return;
  m_input = std::move(changed);
  OpenSession();
}

HRESULT COrnAudioDecoder::DeliverFrame(const AVFrame& frame) {
  // Always the connected output's channels and rate, whatever the stream has become.
  if (!m_converter.Convert(frame, m_outputChannels, m_outputRate, &m_pcm) || m_pcm.empty()) return S_OK;
  REFERENCE_TIME start = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : m_rtNext;
  // The call may trim m_pcm and move start, so both are used only after it.
  if (start < 0 && SegmentStartsInside() && !DropSoundBeforeSegment(&start)) return S_OK;
  return DeliverPcm(m_pcm, start);
}

bool COrnAudioDecoder::DropSoundBeforeSegment(REFERENCE_TIME* start) {
  // After a seek the splitter starts a little before the target: the sound before the new segment's start
  // is not played, or the clip would be heard from before the place the user chose.
  const std::size_t frameBytes = static_cast<std::size_t>(BytesPerFrame());
  if (frameBytes == 0 || m_outputRate <= 0) return true;
  const std::int64_t frames = static_cast<std::int64_t>(m_pcm.size() / frameBytes);
  const std::int64_t length = frames * 10000000 / m_outputRate;
  // The whole block ends by the segment's start. m_rtNext still moves on, so an untimed frame that
  // follows takes its place right behind this one.
  if (-*start >= length) {
    m_rtNext = *start + length;
    return false;
  }
  // At 48000 a block starting at -100000 (10 ms early) loses 480 frames and then starts at 0. At
  // -1 one frame goes and the start becomes 207, so no sound that is kept is timed below 0.
  const std::int64_t early = (-*start * m_outputRate + 9999999) / 10000000;  // frames before 0, rounded up
  // Rounding up can take the last frame although the length test passed: 1024 frames at 48000 last
  // 213333, and a start of -213332 drops all 1024.
  if (early >= frames) {
    m_rtNext = *start + length;
    return false;
  }
  m_pcm.erase(m_pcm.begin(), m_pcm.begin() + static_cast<std::ptrdiff_t>(early * static_cast<std::int64_t>(frameBytes)));
  *start += early * 10000000 / m_outputRate;
  return true;
}

HRESULT COrnAudioDecoder::DeliverPcm(const std::vector<std::uint8_t>& pcm, REFERENCE_TIME start) {
  const std::size_t frameBytes = static_cast<std::size_t>(BytesPerFrame());
  std::size_t done = 0;
  while (done < pcm.size()) {
    IMediaSample* pOut = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* dst = nullptr;
    pOut->GetPointer(&dst);
    const std::size_t room = static_cast<std::size_t>(pOut->GetSize()) / frameBytes * frameBytes;
    const std::size_t bytes = std::min(room, pcm.size() - done);
    // Without room for one frame the loop would never advance. The sample has not been delivered
    // yet, so it is released here.
    if (bytes == 0) {
      pOut->Release();
      return E_FAIL;
    }
    std::memcpy(dst, pcm.data() + done, bytes);
    const auto frames = static_cast<REFERENCE_TIME>((done + bytes) / frameBytes);
    const auto before = static_cast<REFERENCE_TIME>(done / frameBytes);
    // Both times count from the block's start, so rounding does not add up and one stop equals the
    // next start. From 0, with 44100-byte buffers, 60000 bytes of stereo at 44100 go out as 0 to
    // 2500000 and 2500000 to 3401360.
    const REFERENCE_TIME tStart = start + before * 10000000 / m_outputRate;
    const REFERENCE_TIME tStop = start + frames * 10000000 / m_outputRate;
    m_rtNext = tStop;
    // DeliverOutput releases the sample, so pOut must not be used after it. Any result but S_OK,
    // S_FALSE included, ends the loop and drops the rest of the block.
    hr = DeliverOutput(pOut, tStart, tStop, static_cast<LONG>(bytes));
    if (hr != S_OK) return hr;
    done += bytes;
  }
  return S_OK;
}
