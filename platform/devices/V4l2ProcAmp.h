#pragma once
// CV4l2ProcAmp: the picture controls of IAMVideoProcAmp over a V4L2 camera's controls. Each property maps to
// one control (white balance to the white balance temperature), and where the camera has an automatic
// mode for it (white balance, gain) that control carries the auto/manual flag. A property whose control
// the camera lacks or has disabled answers E_PROP_ID_UNSUPPORTED; a value outside the control's range or
// a flag the property cannot take answers E_INVALIDARG and leaves the camera as it was.
#include <cstdint>

#include "platform/base/WinTypes.h"
#include "platform/devices/V4l2Device.h"

class CV4l2ProcAmp {
 public:
  explicit CV4l2ProcAmp(IV4l2Device& device) : m_device(device) {}

  HRESULT GetRange(LONG property, LONG* pMin, LONG* pMax, LONG* pStep, LONG* pDefault, LONG* pCapsFlags);
  HRESULT Set(LONG property, LONG value, LONG flags);
  HRESULT Get(LONG property, LONG* pValue, LONG* pFlags);

 private:
  struct Control {
    std::uint32_t id = 0;
    std::uint32_t autoId = 0;  // 0: no automatic mode
    LONG minimum = 0;
    LONG maximum = 0;
    LONG step = 0;
    LONG defaultValue = 0;
    bool hasAuto = false;  // the automatic control exists and is enabled
  };

  // The property's control as the camera describes it; E_PROP_ID_UNSUPPORTED when it has none.
  HRESULT Describe(LONG property, Control* pControl);
  HRESULT Write(std::uint32_t id, LONG value);

  IV4l2Device& m_device;
};
