#pragma once
// The pictures the camera hands its clients: the device's own 24-bit BGR, and the YUV layouts that camera
// programs prefer (they cost a third to half the bytes, and most programs convert to them anyway). Every
// layout is one block of tightly packed planes, top row first: the layout a client assumes when a camera
// sends a frame in one piece.
//
// YUV is BT.601 studio range, the convention of webcams, which is what a client without further word
// assumes of a camera.
#include <cstddef>

enum class VcamPixelFormat { BGR, YUY2, NV12, I420 };

struct VcamPictureLayout {
  VcamPixelFormat format = VcamPixelFormat::BGR;
  int width = 0;
  int height = 0;

  // Bytes of a row of the first plane (luma for NV12 and I420).
  std::size_t Stride() const;
  // Bytes of the whole picture, every plane included.
  std::size_t FrameBytes() const;
};

// Whether a picture of that size can be sent in the format: the 4:2:0 layouts need an even height and
// width, YUY2 an even width.
bool VcamFormatFits(VcamPixelFormat format, int width, int height);

// Fills the picture with black in its format (luma 16 and neutral chroma for YUV).
void VcamFillBlack(const VcamPictureLayout& layout, unsigned char* dst);
