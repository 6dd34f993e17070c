#pragma once
// In-band parameter changes (the library's PARAM_CHANGE packet side data) applied to an output media type:
// a new picture size (and sample aspect) for video, a new channel count or sample rate for audio.
#include <cstddef>
#include <cstdint>

#include "platform/dshow/core/AmMediaType.h"

// Changes *mt's format block in place. The record comes from the container: false, with *mt untouched, when
// it is shorter than its flags announce, when one of its values is no picture size, channel count, rate or
// aspect a decoder could take (0, or beyond the signed fields they go into), or when the type's block is too
// small for its format.
bool ApplyParamChange(const std::uint8_t* data, std::size_t size, AM_MEDIA_TYPE* mt);
