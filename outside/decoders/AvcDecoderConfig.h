#pragma once
// The H.264 decoder configuration record that libavcodec reads for length-prefixed ("AVC1") streams, made
// from the parameter sets a media type carries: a run of units each preceded by a 16-bit big-endian length.
#include <cstddef>
#include <cstdint>
#include <vector>

// nalLengthSize: the size of the length field in front of every unit of the packets (1, 2 or 4).
// Empty when the run is cut short, holds no sequence parameter set, or the length size is not one of those.
std::vector<std::uint8_t> MakeAvcDecoderConfig(const std::uint8_t* units, std::size_t size, int nalLengthSize);
