#pragma once
// Scales a 24-bit picture into a frame of another size without distorting it: the picture keeps its
// aspect ratio, is centred, and the rest of the frame stays black (bars above and below, or left and
// right).
#include "include/LetterboxRegion.h"
#include "platform/base/WinTypes.h"

// Resizes the whole w x h source into its letterbox region of the W x H destination with the given
// interpolation code. Both buffers hold B, G, R pixels in rows of width*3 bytes; the caller allocates
// the destination and makes it black (zero bytes) first, since only the region is written. Every byte of
// the region is written: the picture, or black when the resize fails; so the caller may clear just the
// bars outside ComputeLetterboxRegion instead of the whole destination.
// Never throws: it runs on streaming threads. A code outside the resize-method table is replaced by the
// default code (the picture still appears); an empty region, a missing buffer or a size that is not
// positive leaves the destination as it is.
void LetterboxResize(const BYTE* src, BYTE* dst, int w, int h, int W, int H, int code) noexcept;
