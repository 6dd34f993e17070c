#pragma once
// The splitter's own media-type identifiers that its decoders read too: they cross from the splitter to the
// outside decoders, so both take them from here.
#include "platform/base/Guid.h"

// Audio described by the library codec id in front of a wave header.
inline constexpr GUID FORMAT_WaveFormatExCodec = MakeGuid("35189950-CAC9-4C8D-819D-B6FAEE15DD9D");
inline constexpr GUID SUBTYPE_CODEC_AUDIO = MakeGuid("AFBC2343-3DCB-4047-9655-E1E62A61B1C5");
// Vorbis: channels, rate, bits and the sizes of the three headers (six 32-bit words), then the headers.
inline constexpr GUID FORMAT_XiphFormat = MakeGuid("B36E107F-A938-4387-93C7-55E966757473");
// AAC with ADTS headers in every packet.
inline constexpr GUID MEDIASUBTYPE_AAC_ADTS = MakeGuid("53544441-0057-4DEE-9601-2217392E192A");
