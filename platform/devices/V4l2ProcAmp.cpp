/*
 * Answers range, read and write requests for picture properties by translating them into V4L2
 * control calls. Each request first goes through Describe, which looks the property up in a fixed
 * table and queries the camera anew, so nothing about a control is cached between calls. The
 * resulting Control tells the public methods which ids to use, which limits apply and whether an
 * automatic mode exists.
 */
#include "platform/devices/V4l2ProcAmp.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <iterator>

#include "platform/dshow/core/VideoProcAmp.h"
#include "platform/dshow/graph/GraphPinCategory.h"

namespace {
// An id of 0 marks a property without a control, and an autoId of 0 one without an automatic mode;
// Usable refuses 0 in both cases.
struct PropertyControls {
  std::uint32_t id;
  std::uint32_t autoId;
};

// Indexed by VideoProcAmpProperty; colour enable has no V4L2 counterpart.
constexpr PropertyControls kControls[] = {
    {V4L2_CID_BRIGHTNESS, 0},
    {V4L2_CID_CONTRAST, 0},
    {V4L2_CID_HUE, V4L2_CID_HUE_AUTO},
    {V4L2_CID_SATURATION, 0},
    {V4L2_CID_SHARPNESS, 0},
    {V4L2_CID_GAMMA, 0},
    {0, 0},
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE},
    {V4L2_CID_BACKLIGHT_COMPENSATION, 0},
    {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN},
};

// Id 0 is refused without asking the device. The fields of pQuery describe a control only when the
// result is true.
bool Usable(IV4l2Device& device, std::uint32_t id, v4l2_queryctrl* pQuery) {
  *pQuery = {};
  pQuery->id = id;
  return id != 0 && device.Ioctl(VIDIOC_QUERYCTRL, pQuery) == 0 && (pQuery->flags & V4L2_CTRL_FLAG_DISABLED) == 0;
}
}  // namespace

HRESULT CV4l2ProcAmp::Describe(LONG property, Control* pControl) {
  // The property is a caller's number used as an array index, so both ends are checked first.
  if (property < 0 || property >= static_cast<LONG>(std::size(kControls))) return E_PROP_ID_UNSUPPORTED;
  const PropertyControls& controls = kControls[property];
  v4l2_queryctrl query{};
  if (!Usable(m_device, controls.id, &query)) return E_PROP_ID_UNSUPPORTED;
  Control control;
  control.id = controls.id;
  control.minimum = query.minimum;
  control.maximum = query.maximum;
  control.step = query.step;
  control.defaultValue = query.default_value;
  v4l2_queryctrl autoQuery{};
  // A missing or disabled automatic control is no failure: the property is then offered as manual
  // only.
  control.hasAuto = Usable(m_device, controls.autoId, &autoQuery);
  control.autoId = control.hasAuto ? controls.autoId : 0;
  *pControl = control;
  return S_OK;
}

HRESULT CV4l2ProcAmp::Write(std::uint32_t id, LONG value) {
  v4l2_control control{id, value};
  if (m_device.Ioctl(VIDIOC_S_CTRL, &control) == 0) return S_OK;
  // The driver's refusal of the value or id is reported as a bad argument, other errors as a
  // general failure.
  return errno == ERANGE || errno == EINVAL ? E_INVALIDARG : E_FAIL;
}

HRESULT CV4l2ProcAmp::GetRange(LONG property, LONG* pMin, LONG* pMax, LONG* pStep, LONG* pDefault,
                               LONG* pCapsFlags) {
  // All pointers are checked before the camera is asked, and the outputs are written only after
  // Describe succeeds.
  if (pMin == nullptr || pMax == nullptr || pStep == nullptr || pDefault == nullptr || pCapsFlags == nullptr)
    return E_POINTER;
  Control control;
  const HRESULT hr = Describe(property, &control);
  if (FAILED(hr)) return hr;
  *pMin = control.minimum;
  *pMax = control.maximum;
  *pStep = control.step;
  *pDefault = control.defaultValue;
  *pCapsFlags = VideoProcAmp_Flags_Manual | (control.hasAuto ? VideoProcAmp_Flags_Auto : 0);
  return S_OK;
}

HRESULT CV4l2ProcAmp::Set(LONG property, LONG value, LONG flags) {
  Control control;
  const HRESULT hr = Describe(property, &control);
  if (FAILED(hr)) return hr;
  // The value is ignored in automatic mode. The flags must equal exactly one mode, so Auto and
  // Manual combined are refused by the next test.
  if (flags == VideoProcAmp_Flags_Auto) return control.hasAuto ? Write(control.autoId, 1) : E_INVALIDARG;
  if (flags != VideoProcAmp_Flags_Manual) return E_INVALIDARG;
  // Checked before anything changes, so a refused value does not leave the camera switched to manual.
  if (value < control.minimum || value > control.maximum) return E_INVALIDARG;
  if (control.hasAuto) {
    const HRESULT hrAuto = Write(control.autoId, 0);  // the value only holds once the camera stops choosing
    if (FAILED(hrAuto)) return hrAuto;
  }
  return Write(control.id, value);
}

HRESULT CV4l2ProcAmp::Get(LONG property, LONG* pValue, LONG* pFlags) {
  if (pValue == nullptr || pFlags == nullptr) return E_POINTER;
  Control control;
  const HRESULT hr = Describe(property, &control);
  if (FAILED(hr)) return hr;
  v4l2_control value{control.id, 0};
  if (m_device.Ioctl(VIDIOC_G_CTRL, &value) != 0) return E_FAIL;
  v4l2_control automatic{control.autoId, 0};
  // The hasAuto test comes first so that id 0 is never sent to the device. If the automatic
  // control cannot be read, the property is reported as manual and the call still succeeds.
  const bool isAuto = control.hasAuto && m_device.Ioctl(VIDIOC_G_CTRL, &automatic) == 0 && automatic.value != 0;
  *pValue = value.value;
  *pFlags = isAuto ? VideoProcAmp_Flags_Auto : VideoProcAmp_Flags_Manual;
  return S_OK;
}
