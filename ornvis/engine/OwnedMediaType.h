#pragma once
// A media type record that a pin or a stream configuration handed out in task memory (GetFormat,
// GetStreamCaps), deleted with its holder on every path.
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"

struct OwnedMediaType {
  AM_MEDIA_TYPE* pmt = nullptr;

  OwnedMediaType() = default;
  OwnedMediaType(const OwnedMediaType&) = delete;
  OwnedMediaType& operator=(const OwnedMediaType&) = delete;
  ~OwnedMediaType() { DeleteMediaType(pmt); }

  // The video-information header when the type carries a whole one; NULL otherwise.
  VIDEOINFOHEADER* VideoInfo() const {
    if (pmt == nullptr || pmt->formattype != FORMAT_VideoInfo || pmt->cbFormat < sizeof(VIDEOINFOHEADER) ||
        pmt->pbFormat == nullptr) {
      return nullptr;
    }
    return reinterpret_cast<VIDEOINFOHEADER*>(pmt->pbFormat);
  }
};
