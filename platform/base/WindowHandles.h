#pragma once
// The opaque handles of windows and device contexts. They live on the lowest floor because records and
// interfaces below platform/ui pass them through without looking inside (the video renderer's interfaces,
// the broadcast parameter block); only platform/ui makes them and maps them to its windows and bitmaps.
struct HWND__;
using HWND = HWND__*;
struct HDC__;
using HDC = HDC__*;
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
using HBITMAP = HGDIOBJ;
