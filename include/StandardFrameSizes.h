#pragma once
// The 18 frame sizes the main program, the camera source filter and the virtual camera device agree on,
// in bit order (not by area), followed by an all-zero end row. The bit is the row's flag in the device's
// requested-size mask.
#include "platform/base/WinTypes.h"

struct StandardFrameSize {
  DWORD bit;
  LONG width;
  LONG height;
};

inline constexpr int kStandardFrameSizeCount = 18;

inline constexpr StandardFrameSize StandardFrameSizes[kStandardFrameSizeCount + 1] = {
    {0x1, 320, 180},      {0x2, 320, 240},      {0x4, 400, 225},       {0x8, 400, 300},
    {0x10, 512, 384},     {0x20, 640, 360},     {0x40, 640, 480},      {0x80, 800, 600},
    {0x100, 960, 540},    {0x200, 1024, 768},   {0x400, 1280, 720},    {0x800, 1280, 960},
    {0x1000, 1400, 1050}, {0x2000, 1600, 900},  {0x4000, 1600, 1200},  {0x8000, 1920, 1080},
    {0x10000, 1920, 1440}, {0x20000, 2048, 1536}, {0, 0, 0},
};
