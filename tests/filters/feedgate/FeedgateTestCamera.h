#pragma once
// What the camera source tests share: a camera filter made in this process whose samples a test fills by
// hand (pacing without waits, the placeholder taken from a folder the test chooses), uniform frames, and a
// look at which rows of a sample are black and which hold a colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filters/feedgate/FeedgateSource.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/core/MediaSample.h"

class CTestCamera {
 public:
  explicit CTestCamera(const std::string& placeholderDirectory = "/nonexistent/") {
    HRESULT hr = S_OK;
    m_pSource = static_cast<CFeedgateSource*>(CFeedgateSource::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    m_pSource->NonDelegatingQueryInterface(IID_IBaseFilter, m_filter.put_void());
    Pin()->SetPacingClock({[](void*) -> DWORD { return 0; }, [](void*, DWORD) {}, [](void*, DWORD) {}, nullptr});
    Pin()->SetPlaceholderDirectory(placeholderDirectory);
  }
  CFeedgateSourceOutPin* Pin() { return m_pSource->Pin(); }
  IBaseFilter* Filter() { return m_filter.get(); }

  // One sample as the streaming thread fills it, of the current type's image size.
  std::vector<BYTE> Sample(HRESULT expected = S_OK) {
    const CMediaType type = CurrentType();
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.Format());
    std::vector<BYTE> buffer(vih->bmiHeader.biSizeImage, 0xA5);
    HRESULT hr = S_OK;
    auto* sample = new CMediaSample("test sample", nullptr, &hr, buffer.data(), LONG(buffer.size()));
    sample->AddRef();
    EXPECT_EQ(Pin()->FillBuffer(sample), expected);
    sample->Release();
    return buffer;
  }

  CMediaType CurrentType() {
    CMediaType type;
    Pin()->GetMediaType(0, &type);
    return type;
  }

 private:
  CFeedgateSource* m_pSource = nullptr;
  CGraphRef<IBaseFilter> m_filter;
};

// A frame of width x height 24-bit pixels, every byte value.
inline std::vector<BYTE> UniformFrame(int width, int height, BYTE value) {
  return std::vector<BYTE>(std::size_t(width) * height * 3, value);
}

// The rows of a W-wide 24-bit sample, each summarised: -1 when it is not uniform, else its byte value.
inline std::vector<int> RowValues(const std::vector<BYTE>& sample, int W, int H) {
  std::vector<int> rows;
  const std::size_t stride = std::size_t(W) * 3;
  for (int y = 0; y < H; ++y) {
    const BYTE* row = sample.data() + stride * y;
    int value = row[0];
    for (std::size_t i = 1; i < stride; ++i) {
      if (row[i] != row[0]) {
        value = -1;
        break;
      }
    }
    rows.push_back(value);
  }
  return rows;
}

// What RowValues gives for a picture of value v between black bars of `bar` rows (above and below).
inline std::vector<int> BarredRows(int H, int bar, int v) {
  std::vector<int> rows(H, v);
  for (int y = 0; y < bar; ++y) rows[y] = rows[H - 1 - y] = 0;
  return rows;
}
