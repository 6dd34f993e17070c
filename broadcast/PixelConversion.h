#pragma once
// Packed 24-bit pictures to planar YUV 4:2:0 (BT.601, limited range), integer only, row by row.
#include <cstddef>
#include <cstdint>

// Bytes of b0, b1, b2 per pixel are weighted as blue, green, red in both layouts. bottomUp: the last source
// row is the top of the picture (the host's BGR24 frames). Chroma comes from the left pixel of each pair on
// the chroma rows. width and height must be even (the caller checks); dst holds width*height*3/2 bytes; src
// holds width*height*3. Vectorised; luma may be one step above the truncating formula (rounded to nearest).
void ConvertPackedToI420(const std::uint8_t* src, int width, int height, bool bottomUp, std::uint8_t* dst);

// The byte count a picture of the format must hold at least (0 for an unknown format).
std::size_t RequiredFrameBytes(int pixelFormat, int width, int height);
