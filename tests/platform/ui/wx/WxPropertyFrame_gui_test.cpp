// The property frame in a real display: it opens for an object with picture controls, shows a slider per
// property the device supports (with its range, value and automatic mode), passes a slider move or an
// "Auto" change to the device at once, and OK keeps or Cancel puts back what the user changed. The test
// works the dialog from queued calls while it is modal, as a user would.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/slider.h>
#include <wx/timer.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/com/UnknownImpl.h"
#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/base/BasePin.h"
#include "platform/dshow/core/PropertyPages.h"
#include "platform/dshow/core/VideoProcAmp.h"
#include "platform/ui/wx/WxProcAmpPage.h"
#include "platform/ui/wx/WxPropertyFrame.h"
#include "platform/ui/wx/WxUiThread.h"
#include "tests/platform/ui/XvfbFixture.h"

namespace {

constexpr HRESULT kUnsupported = static_cast<HRESULT>(0x80070490);  // E_PROP_ID_UNSUPPORTED

// What the fake device holds for one property: the range and capabilities, which stay fixed, then
// the current value and mode, which Set changes.
struct Property {
  LONG minimum, maximum, step, defaultValue, caps;
  LONG value, flags;
};

// One Set that the device accepted. Comparable, so that a test can check a whole sequence of calls
// with its order.
struct SetCall {
  LONG property, value, flags;
  bool operator==(const SetCall&) const = default;
};

// Lets gtest print a mismatch as a readable call instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const SetCall& c) {
  return out << "Set(" << c.property << ", " << c.value << ", " << c.flags << ")";
}

// A device's picture controls: brightness (manual), white balance (automatic now) and gain on a step of 5.
class CFakeProcAmp : public CUnknownImpl<ComInterface<IAMVideoProcAmp, IID_IAMVideoProcAmp>> {
 public:
  CFakeProcAmp() {
    // Brightness stands at 100 while its default is 128, so a page that showed the default instead
    // of the current value would be caught. The other two properties differ from their defaults as
    // well.
    m_properties[VideoProcAmp_Brightness] = {0, 255, 1, 128, VideoProcAmp_Flags_Manual, 100, VideoProcAmp_Flags_Manual};
    m_properties[VideoProcAmp_WhiteBalance] = {
        2800, 6500, 10, 4600, VideoProcAmp_Flags_Auto | VideoProcAmp_Flags_Manual, 4000, VideoProcAmp_Flags_Auto};
    m_properties[VideoProcAmp_Gain] = {0, 100, 5, 0, VideoProcAmp_Flags_Manual, 50, VideoProcAmp_Flags_Manual};
  }
  HRESULT GetRange(LONG p, LONG* pMin, LONG* pMax, LONG* pStep, LONG* pDefault, LONG* pCaps) override {
    auto it = m_properties.find(p);
    // Properties missing from the map are refused, which is why the frame is expected to show no
    // slider for contrast or hue.
    if (it == m_properties.end()) return kUnsupported;
    *pMin = it->second.minimum;
    *pMax = it->second.maximum;
    *pStep = it->second.step;
    *pDefault = it->second.defaultValue;
    *pCaps = it->second.caps;
    return S_OK;
  }
  HRESULT Set(LONG p, LONG value, LONG flags) override {
    auto it = m_properties.find(p);
    if (it == m_properties.end()) return kUnsupported;
    // The value is recorded and stored as it comes, without rounding to the step or checking the
    // range. Any rounding seen in the list was therefore done before the call got here.
    sets.push_back({p, value, flags});
    it->second.value = value;
    it->second.flags = flags;
    return S_OK;
  }
  HRESULT Get(LONG p, LONG* value, LONG* flags) override {
    auto it = m_properties.find(p);
    if (it == m_properties.end()) return kUnsupported;
    *value = it->second.value;
    *flags = it->second.flags;
    return S_OK;
  }

  // Accepted calls, oldest first. The tests read them after the frame has closed, so they keep
  // their own reference to the device until then.
  std::vector<SetCall> sets;

 private:
  std::map<LONG, Property> m_properties;
};

// An object with nothing the toolkit's pages can show.
constexpr IID IID_IPlain = MakeGuid("3A8C55E1-0000-4000-8000-0000000F4A3E");
struct IPlain : IUnknown {};
class CPlain : public CUnknownImpl<ComInterface<IPlain, IID_IPlain>> {};

// A capture filter that keeps its picture controls on its output pin, not on itself.
constexpr CLSID CLSID_PinControlsCamera = MakeGuid("3A8C55E1-0001-4000-8000-0000000F4A3E");

// An output pin that exists only to be asked for the picture controls. It refuses every media
// type, so no connection can be agreed on.
class CControlsPin : public CBasePin {
 public:
  CControlsPin(CBaseFilter* filter, CCritSec* lock, IAMVideoProcAmp* procAmp)
      : CBasePin("controls pin", filter, lock, &m_hr, u"Capture", PINDIR_OUTPUT), m_procAmp(procAmp) {}
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The query goes on to the device object, so the reference handed out counts on that object
    // and not on the pin.
    if (riid == IID_IAMVideoProcAmp) return m_procAmp->QueryInterface(riid, ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT CheckMediaType(const CMediaType*) override { return E_FAIL; }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }

 private:
  HRESULT m_hr = S_OK;
  // Borrowed without a reference: the device must outlive the pin.
  IAMVideoProcAmp* m_procAmp;
};

class CPinControlsCamera : public CBaseFilter {
 public:
  explicit CPinControlsCamera(IAMVideoProcAmp* procAmp)
      : CBaseFilter("pin controls camera", nullptr, &m_lock, CLSID_PinControlsCamera), m_pin(this, &m_lock, procAmp) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

 private:
  // Declared ahead of the pin, which is given its address, so that the lock is built before the
  // pin and destroyed after it.
  CCritSec m_lock;
  CControlsPin m_pin;
};

class WxPropertyFrame : public ::testing::Test {
 protected:
  // Each early return leaves s_started false, which SetUp then turns into a failure of the test.
  // The application object is set before wxEntryStart so that wxWidgets uses this one, and the UI
  // thread is installed only once the toolkit runs.
  static void SetUpTestSuite() {
    if (TestDisplay().empty()) return;
    wxApp::SetInstance(new wxApp());
    static int argc = 1;
    static char name[] = "platform_ui_wx_gui_test";
    static char* argv[] = {name, nullptr};
    if (!wxEntryStart(argc, argv)) return;
    wxTheApp->CallOnInit();
    InstallWxUiThread();
    s_started = true;
  }
  static void TearDownTestSuite() {
    if (!s_started) return;
    UninstallWxUiThread();
    wxTheApp->OnExit();
    wxEntryCleanup();
  }
  // Checked in every test: a failure in the suite's set-up would only mark the tests skipped, and a run
  // without a display or with a broken start would pass.
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    ASSERT_TRUE(s_started) << "wxWidgets did not start on the test display";
  }
  static inline bool s_started = false;

  // Opens the frame for the objects and the picture-controls page, and works it with drive() once it is
  // open. drive() must close it. A frame that never opens leaves drive() unrun; a frame drive() forgets is
  // closed after a long while so that the test fails instead of hanging.
  HRESULT OpenAndDrive(std::vector<IUnknown*> objects, const char16_t* caption, std::function<void(wxDialog&)> drive) {
    // Shared with the queued calls, because one of them may still be waiting when this function
    // has returned.
    auto open = std::make_shared<bool>(true);
    bool driven = false;
    // Queued before the frame is opened, because the opening call does not return until the dialog
    // is closed. The dialog's own modal loop is what runs the queued calls.
    WhenOpen(
        open,
        [&driven, drive = std::move(drive)](wxDialog& dialog) {
          driven = true;
          drive(dialog);
        },
        2000);
    wxTimer watchdog;
    // Looks the dialog up when it fires instead of keeping a pointer, so it does nothing if no
    // frame is open by then.
    watchdog.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
      if (wxDialog* dialog = OpenFrame()) dialog->EndModal(wxID_CANCEL);
    });
    watchdog.StartOnce(60000);
    CLSID page = CLSID_VideoProcAmpPropertyPage;
    HRESULT hr = OleCreatePropertyFrame(nullptr, 30, 30, caption, static_cast<ULONG>(objects.size()), objects.data(), 1,
                                        &page, 0, 0, nullptr);
    watchdog.Stop();
    *open = false;
    // Without this, a frame that never opened could pass unnoticed. It shows that drive() was
    // entered, not that it got to its end.
    EXPECT_TRUE(driven) << "the frame never opened";
    return hr;
  }

  // Searches by window name, since the title changes with the caption. A dialog that exists but is
  // not modal yet counts as not open, because ending it with EndModal needs the modal loop to be
  // running.
  static wxDialog* OpenFrame() {
    auto* dialog = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName(kPropertyFrameName));
    return dialog != nullptr && dialog->IsModal() ? dialog : nullptr;
  }

  // Polls by queuing itself again, one look for each queued call, until the frame is modal, the
  // flag turns false or the tries run out. A start at 2000 gives at most 2001 looks, as the one
  // with 0 tries left still takes place.
  static void WhenOpen(std::shared_ptr<bool> open, std::function<void(wxDialog&)> drive, int triesLeft) {
    // Mutable, so that drive can be moved on into the next try.
    wxTheApp->CallAfter([open, drive = std::move(drive), triesLeft]() mutable {
      // Has to come first: once OpenAndDrive has returned, drive refers to local variables that no
      // longer exist.
      if (!*open) return;
      if (wxDialog* dialog = OpenFrame()) {
        drive(*dialog);
        return;
      }
      if (triesLeft > 0) WhenOpen(open, std::move(drive), triesLeft - 1);
    });
  }
};

// Searches below this dialog only. Null when the property has no slider, which Look reports as
// absent; MoveSlider does not check for it and needs a real slider.
wxSlider* SliderOf(wxDialog& dialog, LONG property) {
  return dynamic_cast<wxSlider*>(wxWindow::FindWindowByName(CWxProcAmpPage::SliderName(property), &dialog));
}

// Also null for a property that has a slider but no automatic mode, such as brightness here, whose
// capabilities are manual only.
wxCheckBox* AutoOf(wxDialog& dialog, LONG property) {
  return dynamic_cast<wxCheckBox*>(wxWindow::FindWindowByName(CWxProcAmpPage::AutoName(property), &dialog));
}

// Setting the value from code raises no event in wxWidgets, so the event that a user's move would
// cause is sent by hand. It is handled before this returns, so the next step of a test already
// sees its effect.
void MoveSlider(wxSlider* slider, int value) {
  slider->SetValue(value);
  wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
  event.SetEventObject(slider);
  event.SetInt(value);
  slider->HandleWindowEvent(event);
}

// As with the slider, SetValue alone sends nothing. The event carries the new state too, so a
// handler gets the same answer from the event as from the box.
void Tick(wxCheckBox* box, bool on) {
  box->SetValue(on);
  wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
  event.SetEventObject(box);
  event.SetInt(on ? 1 : 0);
  box->HandleWindowEvent(event);
}

// The assertion leaves only this helper, not the test. With the button missing, the frame stays
// open until the watchdog closes it.
void Press(wxDialog& dialog, int id) {
  auto* button = dynamic_cast<wxButton*>(dialog.FindWindow(id));
  ASSERT_NE(button, nullptr);
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(button);
  button->HandleWindowEvent(event);
}

// What a user can see of one property. The defaults describe a property without a slider, so an
// expected {} stands for absent.
struct SliderView {
  bool present = false;
  int minimum = 0, maximum = 0, value = 0;
  bool enabled = false;
  bool hasAuto = false;
  bool autoTicked = false;
};

// Copies the state out of the controls, so that a test can compare it after the frame has closed.
SliderView Look(wxDialog& dialog, LONG property) {
  SliderView view;
  wxSlider* slider = SliderOf(dialog, property);
  if (slider == nullptr) return view;
  wxCheckBox* box = AutoOf(dialog, property);
  return {true,
          slider->GetMin(),
          slider->GetMax(),
          slider->GetValue(),
          slider->IsEnabled(),
          box != nullptr,
          box != nullptr && box->GetValue()};
}

TEST_F(WxPropertyFrame, ShowsEachSupportedPropertyAndPassesSliderMovesToTheDevice) {
  auto* procAmp = new CFakeProcAmp;
  std::map<LONG, SliderView> seen;
  wxString title;
  HRESULT hr = OpenAndDrive({procAmp}, u"USB Camera", [&](wxDialog& dialog) {
    title = dialog.GetTitle();
    // Looks at the unsupported numbers in between as well, so the empty views for contrast and hue
    // come from the dialog and not from a missing map entry.
    for (LONG p = VideoProcAmp_Brightness; p <= VideoProcAmp_Gain; ++p) seen[p] = Look(dialog, p);
    MoveSlider(SliderOf(dialog, VideoProcAmp_Brightness), 180);
    MoveSlider(SliderOf(dialog, VideoProcAmp_Gain), 53);  // between steps: the nearer one is sent
    Press(dialog, wxID_OK);
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(title, "USB Camera");
  struct Expected {
    LONG property;
    SliderView view;
  };
  const Expected expected[] = {
      {VideoProcAmp_Brightness, {true, 0, 255, 100, true, false, false}},
      {VideoProcAmp_WhiteBalance, {true, 2800, 6500, 4000, false, true, true}},  // automatic: the device sets it
      {VideoProcAmp_Gain, {true, 0, 100, 50, true, false, false}},
      {VideoProcAmp_Contrast, {}},  // unsupported: no slider
      {VideoProcAmp_Hue, {}},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.property);
    const SliderView& v = seen[e.property];
    EXPECT_EQ(v.present, e.view.present);
    EXPECT_EQ(v.minimum, e.view.minimum);
    EXPECT_EQ(v.maximum, e.view.maximum);
    EXPECT_EQ(v.value, e.view.value);
    EXPECT_EQ(v.enabled, e.view.enabled);
    EXPECT_EQ(v.hasAuto, e.view.hasAuto);
    EXPECT_EQ(v.autoTicked, e.view.autoTicked);
  }
  // OK keeps the changes as they were made.
  const std::vector<SetCall> sets = {{VideoProcAmp_Brightness, 180, VideoProcAmp_Flags_Manual},
                                     {VideoProcAmp_Gain, 55, VideoProcAmp_Flags_Manual}};
  // Gain was moved to 53 with steps of 5 from 0: 50 is 3 away and 55 only 2, so 55 is sent.
  // Brightness has a step of 1 and arrives unchanged.
  EXPECT_EQ(procAmp->sets, sets);
  procAmp->Release();
}

TEST_F(WxPropertyFrame, AutoBoxHandsThePropertyBackAndCancelRestoresWhatWasChanged) {
  auto* procAmp = new CFakeProcAmp;
  bool sliderFreed = false;
  HRESULT hr = OpenAndDrive({procAmp}, nullptr, [&](wxDialog& dialog) {
    // Unticking alone already sends a call: the current 4000, now with the manual flag. That is
    // the first entry expected below.
    Tick(AutoOf(dialog, VideoProcAmp_WhiteBalance), false);
    sliderFreed = SliderOf(dialog, VideoProcAmp_WhiteBalance)->IsEnabled();
    MoveSlider(SliderOf(dialog, VideoProcAmp_WhiteBalance), 5000);
    MoveSlider(SliderOf(dialog, VideoProcAmp_Brightness), 20);
    Press(dialog, wxID_CANCEL);
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(sliderFreed) << "a manual property's slider can be moved";
  const std::vector<SetCall> sets = {
      {VideoProcAmp_WhiteBalance, 4000, VideoProcAmp_Flags_Manual},
      {VideoProcAmp_WhiteBalance, 5000, VideoProcAmp_Flags_Manual},
      {VideoProcAmp_Brightness, 20, VideoProcAmp_Flags_Manual},
      // Cancel: each changed property as the frame found it, automatic mode included.
      {VideoProcAmp_Brightness, 100, VideoProcAmp_Flags_Manual},
      {VideoProcAmp_WhiteBalance, 4000, VideoProcAmp_Flags_Auto},
  };
  std::vector<SetCall> restored = procAmp->sets;
  // Stops the test on a wrong count, since begin() + 3 below would be invalid with fewer than
  // three calls. The first three are the user's changes and keep their order; only the two
  // restoring calls are sorted.
  ASSERT_EQ(restored.size(), sets.size());
  // The order in which Cancel restores properties is the page's business.
  std::sort(restored.begin() + 3, restored.end(),
            [](const SetCall& a, const SetCall& b) { return a.property < b.property; });
  EXPECT_EQ(restored, sets);
  procAmp->Release();
}

TEST_F(WxPropertyFrame, ControlsOnTheFiltersCapturePinAreShownForTheFilter) {
  auto* procAmp = new CFakeProcAmp;
  auto* camera = new CPinControlsCamera(procAmp);
  IBaseFilter* filter = nullptr;
  // A temporary reference keeps the new filter alive during the query. After it is given back, the
  // reference in filter is the one that holds the object.
  camera->NonDelegatingAddRef();
  camera->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  camera->NonDelegatingRelease();
  SliderView brightness;
  HRESULT hr = OpenAndDrive({filter}, u"USB Camera", [&](wxDialog& dialog) {
    brightness = Look(dialog, VideoProcAmp_Brightness);
    MoveSlider(SliderOf(dialog, VideoProcAmp_Brightness), 7);
    Press(dialog, wxID_OK);
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(brightness.present);
  EXPECT_EQ(brightness.value, 100);
  // The move has to arrive at the device behind the pin; showing its value would not prove that.
  EXPECT_EQ(procAmp->sets, (std::vector<SetCall>{{VideoProcAmp_Brightness, 7, VideoProcAmp_Flags_Manual}}));
  // The filter goes first, because its pin still points at the device without a reference.
  filter->Release();
  procAmp->Release();
}

TEST_F(WxPropertyFrame, ObjectWithoutPictureControlsGetsAFrameThatSaysSo) {
  auto* plain = new CPlain;
  // Starts as true, so the check below fails unless drive() really looked.
  bool anySlider = true;
  wxString title;
  HRESULT hr = OpenAndDrive({plain}, nullptr, [&](wxDialog& dialog) {
    title = dialog.GetTitle();
    anySlider = SliderOf(dialog, VideoProcAmp_Brightness) != nullptr;
    Press(dialog, wxID_OK);
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_FALSE(anySlider);
  // With a null caption the frame falls back to this title.
  EXPECT_EQ(title, "Properties");
  plain->Release();
}

}  // namespace
