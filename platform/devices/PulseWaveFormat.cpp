/*
 * Translates between WAVEFORMATEX media types and PulseAudio sample specs, and sizes buffers in
 * whole frames. PcmMediaType derives the block size and byte rate that PulseSpecFromMediaType
 * later checks when it reads a type back. That check accepts more than PulseCaptureCaps offers,
 * such as 24- and 32-bit samples.
 */
#include "platform/devices/PulseWaveFormat.h"

#include <cstring>

#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"

namespace {
constexpr ULONG kMinRate = 8000;
constexpr ULONG kMaxRate = 48000;

bool SampleFormatOfBits(WORD bits, pa_sample_format_t* format) {
  switch (bits) {
    case 8: *format = PA_SAMPLE_U8; return true;
    case 16: *format = PA_SAMPLE_S16LE; return true;
    case 24: *format = PA_SAMPLE_S24LE; return true;
    case 32: *format = PA_SAMPLE_S32LE; return true;
    default: return false;
  }
}

// The format block is copied out: it is packed, and the type's block has no alignment promise.
bool ReadWaveFormat(const AM_MEDIA_TYPE& mt, WAVEFORMATEX* wfx) {
  if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM) return false;
  if (mt.formattype != FORMAT_WaveFormatEx || mt.pbFormat == nullptr || mt.cbFormat < sizeof(WAVEFORMATEX))
    return false;
  std::memcpy(wfx, mt.pbFormat, sizeof(WAVEFORMATEX));
  // An extensible format tag is refused even when the subtype says PCM.
  return wfx->wFormatTag == WAVE_FORMAT_PCM;
}
}  // namespace

CMediaType PcmMediaType(DWORD samplesPerSec, WORD channels, WORD bitsPerSample) {
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = channels;
  wfx.nSamplesPerSec = samplesPerSec;
  // For 44100 Hz, 2 channels and 16 bits this gives 4 bytes a frame, and 176400 bytes a second
  // below.
  wfx.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
  wfx.nAvgBytesPerSec = samplesPerSec * wfx.nBlockAlign;
  wfx.wBitsPerSample = bitsPerSample;
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetSampleSize(wfx.nBlockAlign);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
  return mt;
}

bool PulseSpecFromMediaType(const AM_MEDIA_TYPE& mt, pa_sample_spec* spec) {
  WAVEFORMATEX wfx{};
  if (!ReadWaveFormat(mt, &wfx)) return false;
  pa_sample_spec s{};
  if (!SampleFormatOfBits(wfx.wBitsPerSample, &s.format)) return false;
  s.rate = wfx.nSamplesPerSec;
  s.channels = static_cast<uint8_t>(wfx.nChannels);
  // Tests the original channel count, because the 8-bit copy wraps: 258 channels would look like
  // 2.
  if (wfx.nChannels > PA_CHANNELS_MAX || pa_sample_spec_valid(&s) == 0) return false;
  // A record whose block size or byte rate disagrees with its sample layout would have the data misread.
  if (wfx.nBlockAlign != pa_frame_size(&s) || wfx.nAvgBytesPerSec != s.rate * wfx.nBlockAlign) return false;
  *spec = s;
  return true;
}

AUDIO_STREAM_CONFIG_CAPS PulseCaptureCaps() {
  AUDIO_STREAM_CONFIG_CAPS caps{};
  caps.guid = MEDIATYPE_Audio;
  caps.MinimumChannels = 1;
  caps.MaximumChannels = 2;
  caps.ChannelsGranularity = 1;
  caps.MinimumBitsPerSample = 8;
  caps.MaximumBitsPerSample = 16;
  // Steps of 8 between 8 and 16 leave just those two sizes.
  caps.BitsPerSampleGranularity = 8;
  caps.MinimumSampleFrequency = kMinRate;
  caps.MaximumSampleFrequency = kMaxRate;
  caps.SampleFrequencyGranularity = 1;
  return caps;
}

size_t PulseChunkBytes(const pa_sample_spec& spec, REFERENCE_TIME duration100ns) {
  const size_t frame = pa_frame_size(&spec);
  // Multiplied in 64 bits before dividing: 44100 Hz for 200000 units (20 ms) passes through
  // 8820000000 and gives 882 frames, or 3528 bytes in 16-bit stereo. A duration of 0 still yields
  // one frame, 4 bytes.
  const auto frames = static_cast<size_t>(static_cast<long long>(spec.rate) * duration100ns / 10000000);
  return (frames > 0 ? frames : 1) * frame;
}
