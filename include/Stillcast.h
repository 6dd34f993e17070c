#pragma once
// IStillcast: how the program drives its still-image source "Ornvis Image Filter", which repeats one 24-bit
// bottom-up picture as a video stream. The slot order is fixed.
//
// The picture belongs to the caller: the filter keeps the pointer, never a copy, and never frees it. The
// caller keeps it alive and unchanged while the graph runs, and sets it before the pin is connected.
#include "platform/com/Unknown.h"

inline constexpr CLSID CLSID_OrnStillcastSource = MakeGuid("2C5FA1FE-42CE-41A5-A50F-2441B0D66E44");
inline constexpr IID IID_IStillcast = MakeGuid("5A925110-0675-4812-A455-726464134F63");

struct IStillcast : public IUnknown {
  // The picture (size->cx * size->cy * 3 bytes, rows bottom first) and the frame rate; a rate of 0 or below
  // keeps the current one. A size of 0 or below in either direction is refused (E_INVALIDARG) and changes
  // nothing.
  virtual HRESULT SetImage(BYTE* picture, const SIZE* size, int fps) = 0;  // slot 3
  // The next sample starts at stream time 0 again.
  virtual HRESULT ResetStreamTime() = 0;                                   // slot 4
};
