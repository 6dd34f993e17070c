#pragma once
// A second frame as an image for the inset: packed rows, bottom line first, 3 (BGR) or 4 (BGRX) channels.
#include <cstddef>
#include <opencv2/core.hpp>
#include <vector>

#include "platform/base/WinTypes.h"

// Bytes of a packed width x height frame of that many channels; 0 for a size that is not positive or whose
// byte count does not fit in 31 bits (no frame the filter handles is that large).
std::size_t PackedFrameBytes(int width, int height, int channels);

// The frame with the main video's channel count (targetChannels; 0 while the output is not connected
// keeps the frame as it is): the caller's pixels wrapped when the counts agree, else a copy converted into
// convertBuffer, which follows the frame size. A widened pixel gets 0 as its fourth byte.
// data must hold PackedFrameBytes(width, height, sourceChannels) bytes.
cv::Mat SecondFrameImage(BYTE* data, int width, int height, int sourceChannels, int targetChannels,
                         std::vector<BYTE>& convertBuffer);
