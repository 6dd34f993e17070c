#pragma once
// The image source's frame: a picture file's bytes decoded, turned by the user's rotation in quarter turns,
// put bottom-up and letterboxed into the smallest standard frame size that holds it. No graph, no file and
// no messages here: the image graph reads the file and says what went wrong.
#include <cstddef>
#include <vector>

#include "platform/base/WinTypes.h"

// The largest picture file read into memory. Far above any photograph; a bigger file is refused before a
// byte of it is read instead of costing the program its memory.
inline constexpr std::size_t kMaxStillPictureFileBytes = std::size_t{256} << 20;

enum class StillPictureError {
  None,
  // Not a picture that can be decoded (its size then reads 0 x 0), one of no pixels, or one too large on a
  // side to be turned.
  Size,
  // The picture decoded, but there was no memory to turn, flip or scale it.
  Memory,
};

struct StillPicture {
  StillPictureError error = StillPictureError::None;
  // The picture after the rotation, before letterboxing (what the error texts show).
  SIZE pictureSize{0, 0};
  SIZE frameSize{0, 0};
  // frameSize.cx * frameSize.cy * 3 bytes: blue, green, red, bottom row first, black outside the picture.
  std::vector<BYTE> frame;
};

// quarterTurns: positive turns counter-clockwise as the picture is seen, -3 to 3. Whatever orientation
// the file itself records is ignored: only the user's rotation turns the picture. Every format the
// platform's image decoder reads is taken (PNG, JPEG, BMP, TIFF, WebP, ...); an alpha channel is dropped.
// Never throws.
StillPicture PrepareStillPicture(const BYTE* data, std::size_t size, int quarterTurns);
