#pragma once
// The inset preview's picture: a delivered frame turned into the top-down R, G, B rows of the inset's
// client area, scaled by the nearest pixel (cheap enough for a streaming thread, and a preview needs no
// more). Kept apart from the window so that it is tested without a display.
#include <vector>

#include "ornvis/engine/PiPPreviewSink.h"

// False, with out untouched, when the frame cannot be read safely: no data, a size or stride of 0 or below,
// a stride shorter than a row, fewer bytes than stride x height, or an empty target.
bool ScalePiPPreviewFrame(const PiPPreviewFrame& frame, int targetWidth, int targetHeight, std::vector<BYTE>* out);
