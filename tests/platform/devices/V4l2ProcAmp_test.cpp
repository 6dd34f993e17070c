// The picture controls of a webcam through IAMVideoProcAmp, reaching the camera's V4L2 controls.
#include "platform/devices/V4l2ProcAmp.h"

#include <gtest/gtest.h>

#include "platform/dshow/core/VideoProcAmp.h"
#include "platform/dshow/graph/GraphPinCategory.h"
#include "tests/platform/devices/V4l2FakeCamera.h"

namespace {

// Brightness and a white balance with an automatic mode (on); hue absent, sharpness disabled.
void AddControls(CFakeV4l2Camera& camera) {
  // The fields are minimum, maximum, step, default and current value. The current 5 differs from
  // the default 0, so a test can tell an untouched control from one that was reset.
  camera.controls[V4L2_CID_BRIGHTNESS] = {-64, 64, 1, 0, 5};
  camera.controls[V4L2_CID_WHITE_BALANCE_TEMPERATURE] = {2800, 6500, 10, 4600, 4600};
  // A switch from 0 to 1, currently on; the tests expect it to decide between the automatic and
  // manual flags of white balance.
  camera.controls[V4L2_CID_AUTO_WHITE_BALANCE] = {0, 1, 1, 1, 1};
  camera.controls[V4L2_CID_GAIN] = {0, 100, 1, 32, 32};
  // The last field marks the control as disabled: the fake still lists it in a query but refuses
  // to get or set it.
  camera.controls[V4L2_CID_SHARPNESS] = {0, 7, 1, 3, 3, true};
}

TEST(V4l2ProcAmpTest, RangesComeFromTheCamerasControls) {
  struct Case {
    LONG property;
    // Rows that expect a failure leave the remaining fields at zero, since the loop skips the
    // output checks for them.
    HRESULT result;
    LONG min = 0, max = 0, step = 0, def = 0, caps = 0;
  };
  const Case cases[] = {
      {VideoProcAmp_Brightness, S_OK, -64, 64, 1, 0, VideoProcAmp_Flags_Manual},
      {VideoProcAmp_WhiteBalance, S_OK, 2800, 6500, 10, 4600, VideoProcAmp_Flags_Manual | VideoProcAmp_Flags_Auto},
      {VideoProcAmp_Gain, S_OK, 0, 100, 1, 32, VideoProcAmp_Flags_Manual},  // no automatic gain on this camera
      {VideoProcAmp_Hue, E_PROP_ID_UNSUPPORTED},
      {VideoProcAmp_Sharpness, E_PROP_ID_UNSUPPORTED},  // disabled by the driver
      {VideoProcAmp_ColorEnable, E_PROP_ID_UNSUPPORTED},
      {42, E_PROP_ID_UNSUPPORTED},
      {-1, E_PROP_ID_UNSUPPORTED},
  };
  CFakeV4l2Camera camera;
  AddControls(camera);
  CV4l2ProcAmp procAmp(camera);
  for (const Case& c : cases) {
    LONG min = 0, max = 0, step = 0, def = 0, caps = 0;
    ASSERT_EQ(procAmp.GetRange(c.property, &min, &max, &step, &def, &caps), c.result) << c.property;
    if (c.result != S_OK) continue;
    EXPECT_EQ(min, c.min) << c.property;
    EXPECT_EQ(max, c.max) << c.property;
    EXPECT_EQ(step, c.step) << c.property;
    EXPECT_EQ(def, c.def) << c.property;
    EXPECT_EQ(caps, c.caps) << c.property;
  }
}

// The steps build on each other: white balance starts automatic, turns manual, then automatic
// again, on the same camera.
TEST(V4l2ProcAmpTest, SetAndGetReachTheControlAndItsAutomaticMode) {
  CFakeV4l2Camera camera;
  AddControls(camera);
  CV4l2ProcAmp procAmp(camera);
  LONG value = 0;
  LONG flags = 0;
  ASSERT_EQ(procAmp.Get(VideoProcAmp_WhiteBalance, &value, &flags), S_OK);
  // The value is still reported while the automatic mode is on.
  EXPECT_EQ(value, 4600);
  EXPECT_EQ(flags, VideoProcAmp_Flags_Auto);

  // A manual value takes the camera out of its automatic mode, or the value would not hold.
  ASSERT_EQ(procAmp.Set(VideoProcAmp_WhiteBalance, 5000, VideoProcAmp_Flags_Manual), S_OK);
  // Read from the fake directly, so a wrong answer from Get cannot hide a value that never reached
  // the camera.
  EXPECT_EQ(camera.ControlValue(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
  EXPECT_EQ(camera.ControlValue(V4L2_CID_AUTO_WHITE_BALANCE), 0);
  ASSERT_EQ(procAmp.Get(VideoProcAmp_WhiteBalance, &value, &flags), S_OK);
  EXPECT_EQ(value, 5000);
  EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);

  // The 0 lies below the minimum of 2800 and is accepted all the same: with the automatic flag the
  // value is not range-checked.
  ASSERT_EQ(procAmp.Set(VideoProcAmp_WhiteBalance, 0, VideoProcAmp_Flags_Auto), S_OK);
  EXPECT_EQ(camera.ControlValue(V4L2_CID_AUTO_WHITE_BALANCE), 1);

  // The lowest allowed value, to show that the limits themselves are accepted; the next test
  // refuses -65.
  ASSERT_EQ(procAmp.Set(VideoProcAmp_Brightness, -64, VideoProcAmp_Flags_Manual), S_OK);
  ASSERT_EQ(procAmp.Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
  EXPECT_EQ(value, -64);
  EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);
}

TEST(V4l2ProcAmpTest, RefusedRequestsLeaveTheCameraAsItWas) {
  struct Case {
    const char* what;
    LONG property, value, flags;
    HRESULT result;
  };
  // The row at 7000 also covers order: the range has to be checked before the automatic mode is
  // switched off, or the refused request would still leave that control at 0.
  const Case cases[] = {
      {"white balance above its range", VideoProcAmp_WhiteBalance, 7000, VideoProcAmp_Flags_Manual, E_INVALIDARG},
      {"brightness below its range", VideoProcAmp_Brightness, -65, VideoProcAmp_Flags_Manual, E_INVALIDARG},
      {"automatic brightness", VideoProcAmp_Brightness, 0, VideoProcAmp_Flags_Auto, E_INVALIDARG},
      {"no flag", VideoProcAmp_Brightness, 1, 0, E_INVALIDARG},
      {"both flags", VideoProcAmp_Brightness, 1, VideoProcAmp_Flags_Auto | VideoProcAmp_Flags_Manual, E_INVALIDARG},
      {"absent hue", VideoProcAmp_Hue, 0, VideoProcAmp_Flags_Manual, E_PROP_ID_UNSUPPORTED},
      {"disabled sharpness", VideoProcAmp_Sharpness, 1, VideoProcAmp_Flags_Manual, E_PROP_ID_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    // A fresh camera for each row keeps a change made by one request from showing up as a failure
    // in later rows.
    CFakeV4l2Camera camera;
    AddControls(camera);
    CV4l2ProcAmp procAmp(camera);
    EXPECT_EQ(procAmp.Set(c.property, c.value, c.flags), c.result) << c.what;
    EXPECT_EQ(camera.ControlValue(V4L2_CID_BRIGHTNESS), 5) << c.what;
    EXPECT_EQ(camera.ControlValue(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 4600) << c.what;
    EXPECT_EQ(camera.ControlValue(V4L2_CID_AUTO_WHITE_BALANCE), 1) << c.what;
    // ControlValue ignores the disabled flag, so the stored 3 can be checked even though Get would
    // be refused.
    EXPECT_EQ(camera.ControlValue(V4L2_CID_SHARPNESS), 3) << c.what;
  }
}

}  // namespace
