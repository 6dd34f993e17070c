#pragma once
// The PCM formats the sound filters speak: a WAVEFORMATEX media type (major type audio, subtype PCM) and
// the PulseAudio sample format of the same sound.
#include <pulse/sample.h>

#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaType.h"

// What the capture filter asks for unless told otherwise: the streaming library reads sound in this format.
inline constexpr DWORD kPulseCaptureRate = 44100;
inline constexpr WORD kPulseCaptureChannels = 2;
inline constexpr WORD kPulseCaptureBits = 16;

// A complete PCM type of that rate, channel count and sample size (8-bit unsigned, else signed
// little-endian).
CMediaType PcmMediaType(DWORD samplesPerSec, WORD channels, WORD bitsPerSample);

// The PulseAudio sample format of a PCM type; false for any other type, and for a PCM record whose fields
// contradict each other (block alignment, byte rate) or that PulseAudio cannot play or record.
bool PulseSpecFromMediaType(const AM_MEDIA_TYPE& mt, pa_sample_spec* spec);

// The capture pin's one capability: 1 or 2 channels, 8 or 16 bits, 8000 to 48000 samples per second.
AUDIO_STREAM_CONFIG_CAPS PulseCaptureCaps();

// Bytes of about duration100ns of sound in the format, whole frames, at least one frame.
size_t PulseChunkBytes(const pa_sample_spec& spec, REFERENCE_TIME duration100ns);
