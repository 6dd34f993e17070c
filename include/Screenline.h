#pragma once
// IScreenline: how the program drives its desktop source "Ornvis Desktop Filter", which sends the primary
// screen, or a rectangle of it scaled to a chosen size, as 32-bit bottom-up video. The slot order is fixed.
// The setters belong before the pin is connected.
#include "platform/com/Unknown.h"

inline constexpr CLSID CLSID_OrnScreenlineSource = MakeGuid("45E14878-8888-4C69-97A6-1A0BF46B7E90");
inline constexpr IID IID_IScreenline = MakeGuid("60433603-6D08-4AD7-9483-C1C47F9C13C8");

struct IScreenline : public IUnknown {
  // Frame duration (1000 / fps) * 10000, the division in whole milliseconds first; 0 or below keeps it.
  virtual HRESULT SetFrameRate(int fps) = 0;  // slot 3
  // The next sample starts at stream time 0 again.
  virtual HRESULT ResetStreamTime() = 0;      // slot 4
  // Captures *area (screen coordinates) scaled to width x height with the OpenCV interpolation code, the
  // picture letterboxed in black bars when the aspect ratios differ. Nothing changes when skip is set, and
  // an empty or inverted area or a size of 0 or below is treated as skip (S_FALSE).
  virtual HRESULT SetCaptureArea(const RECT* area, BOOL skip, int width, int height,
                                 int interpolation) = 0;  // slot 5
};
