#pragma once
// The plain callback through which a frame-tap filter hands every frame to its owner, on the filter's
// streaming thread. Arguments in this order:
//   context    what the owner gave together with the function
//   time       start time of the frame in seconds (with fraction)
//   data       the frame's pixels, bottom row first; valid only during the call
//   size       byte count: width*height*3 for 24-bit frames, width*height*4 for 32-bit ones
//   frameSize  {width, height} of the frame
//   fps        frames-per-second estimate; 0 when unknown
// No result: a frame the owner cannot use is simply dropped.
#include "platform/base/WinTypes.h"

using GrabberFrameCallback = void (*)(void* context, double time, BYTE* data, int size, SIZE* frameSize,
                                      int fps);
