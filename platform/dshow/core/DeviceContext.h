#pragma once
// Device contexts as the system's code uses them: a memory device context with a 24-bit bitmap selected
// into it, which hands a picture (the preview's banner) to the video renderer. There is no drawing here;
// a device context only carries the bitmap selected into it, and a window's device context (from the
// toolkit) is only passed through.
//
// Rows: SetBitmapBits takes the rows top row first and packed (width x bytes per pixel, no padding: the
// banner loader keeps its pictures that way, and a padded reading would skew an odd-width banner),
// whatever the orientation the section was made with. A section made with a positive height (bottom-up)
// stores its rows bottom row first in the memory CreateDIBSection gives out; a picture copied in with
// SetBitmapBits shows upright either way.
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/base/WindowHandles.h"
#include "platform/dshow/core/FormatRecords.h"

using HANDLE = void*;

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFO) == 44);

inline constexpr UINT DIB_RGB_COLORS = 0;

// A memory device context; hdc is ignored (there is one kind of surface). NULL when out of memory.
HDC CreateCompatibleDC(HDC hdc);
// Deletes a memory device context; the bitmap selected into it stays (delete it apart). FALSE for a
// handle that is not a live memory device context.
BOOL DeleteDC(HDC hdc);
// A 24- or 32-bit uncompressed (BI_RGB) bitmap of biWidth x |biHeight|, zero-filled; *ppvBits gets its
// storage (rows padded to 4 bytes, bottom row first when biHeight > 0). NULL for another format or size.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                         DWORD offset);
// Selects the bitmap into the device context; the bitmap selected before (NULL at first, which can be
// selected back). NULL for an unknown context or bitmap.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
// Deletes a bitmap; FALSE while it is selected into a device context, or for an unknown handle.
BOOL DeleteObject(HGDIOBJ h);
// Copies up to cb bytes of packed rows, top row first, into the bitmap; the bytes copied, 0 on failure.
LONG SetBitmapBits(HBITMAP hbm, DWORD cb, const void* pvBits);

// What a reader of a device context (the video renderer) gets: a copy of the selected bitmap as rows of
// 3 bytes (blue, green, red) per pixel, top row first, without padding. False when no bitmap is selected
// or the handle is no memory device context.
bool CopySelectedBitmap(HDC hdc, std::vector<BYTE>* bgrRows, LONG* width, LONG* height);
