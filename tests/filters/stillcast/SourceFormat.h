#pragma once
// What source-filter tests read of a source's current type: a copy through IAMStreamConfig::GetFormat,
// and its VIDEOINFOHEADER.
#include <gtest/gtest.h>

#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/FormatRecords.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"

inline CMediaType CurrentType(IBaseFilter* filter) {
  AM_MEDIA_TYPE* pmt = nullptr;
  EXPECT_EQ(Query<IAMStreamConfig>(filter, IID_IAMStreamConfig)->GetFormat(&pmt), S_OK);
  CMediaType type(*pmt);
  DeleteMediaType(pmt);
  return type;
}

inline const VIDEOINFOHEADER& Vih(const CMediaType& type) {
  return *reinterpret_cast<const VIDEOINFOHEADER*>(type.Format());
}
