#pragma once
// COrnAudioDecoder: the outside audio decoder (file "OrnAudio.ax"). Its input takes the splitter's audio
// types (AAC, MP3, MPEG audio, AC-3, PCM and the rest libavcodec knows, also by the library codec id of the
// splitter's generic type); its output gives 16-bit PCM (WAVEFORMATEX) with the source's channels and rate,
// timed from the packets. A stream that changes its channels or rate on the way (the new type comes with a
// sample) is converted to the connected output's. The settings interface records what it is told
// (IOrnDecoderCallLog).
#include <bitset>
#include <cstdint>
#include <mutex>
#include <vector>

#include "include/OrnDecoderSettings.h"
#include "outside/decoders/AudioInputFormat.h"
#include "outside/decoders/DecoderFilter.h"
#include "outside/decoders/PcmConverter.h"

class COrnAudioDecoder : public CDecoderFilter, public IOrnAudioSettings {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The transform.
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) override;
  // 0: 16-bit PCM with the source's channels and rate.
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;

  // IOrnAudioSettings. Input formats start switched off; what they are switched to is only recorded.
  HRESULT Reserved03() override { return E_NOTIMPL; }
  HRESULT Reserved04() override { return E_NOTIMPL; }
  HRESULT Reserved05() override { return E_NOTIMPL; }
  BOOL GetInputFormat(int format) override;
  HRESULT SetInputFormat(int format, BOOL enabled) override;
  HRESULT Reserved08() override { return E_NOTIMPL; }
  HRESULT SetBitstreamConfig(int codec, BOOL enabled) override;

 protected:
  HRESULT OpenCodec() override;
  HRESULT DeliverFrame(const AVFrame& frame) override;
  void ChangeInputType(const AM_MEDIA_TYPE& mt) override;
  void ReleaseStreamingState() override { m_converter.Reset(); }
  void DropHeldOutput() override { m_converter.Reset(); }

 private:
  explicit COrnAudioDecoder(LPUNKNOWN pUnk);

  // Cuts the PCM into output buffers, each timed from start on.
  // Trims the decoded sound that lies before the segment's start (*start < 0) and moves *start to the first
  // frame kept; false when none is left.
  bool DropSoundBeforeSegment(REFERENCE_TIME* start);
  HRESULT DeliverPcm(const std::vector<std::uint8_t>& pcm, REFERENCE_TIME start);
  HRESULT OpenSession();
  int BytesPerFrame() const { return m_outputChannels * 2; }

  std::mutex m_settingsMutex;
  std::bitset<64> m_enabledFormats;  // under m_settingsMutex

  // Set while connecting; used on the streaming path under m_csReceive.
  AudioInputFormat m_input;
  // The connected output: the source's channels and rate when connecting, kept when they change later.
  int m_outputChannels = 0;
  int m_outputRate = 0;
  CPcmConverter m_converter;
  std::vector<std::uint8_t> m_pcm;
  REFERENCE_TIME m_rtNext = 0;  // the time of sound that comes without one
};
