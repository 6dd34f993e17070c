#pragma once
// In-band parameter changes (the library's PARAM_CHANGE packet side data) applied to an output media type:
// a new picture size (and sample aspect) for video, a new channel count or sample rate for audio.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dshow/core/AmMediaType.h"

// Changes *mt's format block in place. The record comes from the container: false, with *mt untouched, when
// it is shorter than its flags announce, when one of its values is no picture size, channel count, rate or
// aspect a decoder could take (0, or beyond the signed fields they go into), or when the type's block is too
// small for its format.
bool ApplyParamChange(const std::uint8_t* data, std::size_t size, AM_MEDIA_TYPE* mt);

// The values of a parameter-change record; those absent are left out of it.
struct ParamChangeValues {
  std::optional<std::uint32_t> channels, sampleRate;
  std::optional<std::uint32_t> width, height;          // both or neither
  std::optional<std::uint32_t> aspectNum, aspectDen;   // the sample aspect; both or neither
};

// The record as the library lays one out (flag word, then the values present, little-endian), for changes the
// splitter finds itself in a stream's packets.
std::vector<std::uint8_t> WriteParamChange(const ParamChangeValues& values);
