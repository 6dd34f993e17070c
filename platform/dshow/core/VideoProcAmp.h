#pragma once
// IAMVideoProcAmp: the picture controls of a video capture device (brightness, contrast, white balance...),
// as a capture filter answers them and property pages read them. A pure abstract struct in the platform's
// slot order with the platform's IID and property numbers; `long` of the platform's declaration is LONG.
#include "platform/com/Unknown.h"

inline constexpr IID IID_IAMVideoProcAmp = MakeGuid("C6E13360-30AC-11D0-A18C-00A0C9118956");

enum VideoProcAmpProperty : LONG {
  VideoProcAmp_Brightness = 0,
  VideoProcAmp_Contrast = 1,
  VideoProcAmp_Hue = 2,
  VideoProcAmp_Saturation = 3,
  VideoProcAmp_Sharpness = 4,
  VideoProcAmp_Gamma = 5,
  VideoProcAmp_ColorEnable = 6,
  VideoProcAmp_WhiteBalance = 7,
  VideoProcAmp_BacklightCompensation = 8,
  VideoProcAmp_Gain = 9,
};

// Whether the device sets the property itself (auto) or keeps the value it was given (manual).
enum VideoProcAmpFlags : LONG {
  VideoProcAmp_Flags_Auto = 0x0001,
  VideoProcAmp_Flags_Manual = 0x0002,
};

struct IAMVideoProcAmp : IUnknown {
  // pCapsFlags: the VideoProcAmpFlags the property can take.
  virtual HRESULT GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                           LONG* pCapsFlags) = 0;                         // 3
  virtual HRESULT Set(LONG Property, LONG lValue, LONG Flags) = 0;      // 4
  virtual HRESULT Get(LONG Property, LONG* lValue, LONG* Flags) = 0;    // 5
};
