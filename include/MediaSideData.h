#pragma once
// Side data that travels with a splitter sample to its decoder: the library packet's side-data array, read
// through the sample's IMediaSideData. The record is defined here once, so the splitter reports its real size
// and a decoder reads it with the same layout.
#include <cstddef>

#include "platform/com/Unknown.h"

struct AVPacketSideData;

inline constexpr IID IID_IMediaSideData = MakeGuid("971B3B3F-364E-42D5-B1E3-EE587C7E83F0");
// The type asked for by GetSideData: the library packet's side data.
inline constexpr GUID IID_MediaSideDataFFMpeg = MakeGuid("08FA97DB-392C-4132-9C41-0B6507C3A164");

struct MediaSideDataFFMpeg {
  const AVPacketSideData* side_data;  // the packet's array, owned by the packet the sample holds
  int side_data_elems;
};
// A pointer and an int: 16 bytes on LP64 (a 32-bit build made it 8).
static_assert(sizeof(MediaSideDataFFMpeg) == 16 && offsetof(MediaSideDataFFMpeg, side_data_elems) == 8);

struct IMediaSideData : IUnknown {
  virtual HRESULT SetSideData(GUID guidType, const BYTE* pData, size_t size) = 0;     // 3
  virtual HRESULT GetSideData(GUID guidType, const BYTE** pData, size_t* pSize) = 0;  // 4
};
