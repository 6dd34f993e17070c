#pragma once
// The frame size a picture of a given size is put into: the first standard frame size, in table order,
// at least as wide and as high as the picture, else the largest one (2048 x 1536). The desktop and image
// graphs size their frames by it, and the main window the picture-in-picture frame of the desktop.
#include "platform/base/WinTypes.h"

SIZE SmallestStandardSizeHolding(long long width, long long height);
