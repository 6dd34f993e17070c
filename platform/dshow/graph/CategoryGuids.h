#pragma once
// Device and filter categories with their platform values: the system device enumerator lists the
// members of one category at a time.
#include "platform/base/Guid.h"
#include "platform/com/CaptureCategory.h"  // KSCATEGORY_CAPTURE: the product's virtual camera device is listed there

inline constexpr GUID CLSID_VideoInputDeviceCategory = MakeGuid("860BB310-5D01-11D0-BD3B-00A0C911CE86");
inline constexpr GUID CLSID_AudioInputDeviceCategory = MakeGuid("33D9A762-90C8-11D0-BD43-00A0C911CE86");
inline constexpr GUID CLSID_AudioRendererCategory = MakeGuid("E0F158E1-CB04-11D0-BD4E-00A0C911CE86");
inline constexpr GUID CLSID_LegacyAmFilterCategory = MakeGuid("083863F1-70DE-11D0-BD40-00A0C911CE86");
inline constexpr GUID CLSID_VideoCompressorCategory = MakeGuid("33D9A760-90C8-11D0-BD43-00A0C911CE86");
inline constexpr GUID CLSID_AudioCompressorCategory = MakeGuid("33D9A761-90C8-11D0-BD43-00A0C911CE86");
