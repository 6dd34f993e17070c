#pragma once
// IFeedgate: how the program sizes its camera source "Ornvis Video Filter Recorder", which serves the
// frames the program publishes in the shared frame section as a 24-bit RGB camera (also to other programs,
// through the video input device category). The slot order is fixed.
#include "platform/com/Unknown.h"

inline constexpr CLSID CLSID_OrnFeedgateSource = MakeGuid("FB9A118C-E760-4715-9E34-E5F3367D3C45");
inline constexpr IID IID_IFeedgate = MakeGuid("5DF482CB-5419-4E83-B4EB-50CAFECE833C");

struct IFeedgate : public IUnknown {
  // The output size (and the first capability) becomes width x height, in the current type too; nothing
  // reconnects, and the type's frame interval and sample size stay. Called before the format is set
  // through IAMStreamConfig or before connecting. A size of 0 or below, or one whose frame does not fit
  // 32-bit sizes, is refused with E_INVALIDARG and changes nothing.
  virtual HRESULT SetFrameSize(int width, int height) = 0;  // slot 3
};
