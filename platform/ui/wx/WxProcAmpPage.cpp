/*
 * Turns a device's picture controls into live sliders. FindProcAmp locates the interface; the
 * constructor then tries each property in kProperties, and AddRow keeps a row for those that
 * report a range, remembering the value and flags it found. A slider move or a click on the Auto
 * box goes through Snapped to the device at once, and Display shows the value set or the one read
 * back. Restore writes the remembered values to the rows marked as changed.
 */
#include "platform/ui/wx/WxProcAmpPage.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdint>

#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/graph/GraphPins.h"

namespace {

struct PropertyLabel {
  LONG property;
  const wchar_t* label;
};

constexpr PropertyLabel kProperties[] = {
    {VideoProcAmp_Brightness, L"Brightness"},
    {VideoProcAmp_Contrast, L"Contrast"},
    {VideoProcAmp_Hue, L"Hue"},
    {VideoProcAmp_Saturation, L"Saturation"},
    {VideoProcAmp_Sharpness, L"Sharpness"},
    {VideoProcAmp_Gamma, L"Gamma"},
    {VideoProcAmp_ColorEnable, L"Color Enable"},
    {VideoProcAmp_WhiteBalance, L"White Balance"},
    {VideoProcAmp_BacklightCompensation, L"Backlight Comp"},
    {VideoProcAmp_Gain, L"Gain"},
};

}  // namespace

IAMVideoProcAmp* FindProcAmp(IUnknown* object) {
  IAMVideoProcAmp* procAmp = nullptr;
  if (object == nullptr) return nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&procAmp)))) return procAmp;
  // Some capture filters keep the controls on their capture pin.
  IBaseFilter* filter = nullptr;
  if (FAILED(object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)))) return nullptr;
  for (const auto& pin : FilterPins(filter)) {
    if (SUCCEEDED(pin->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&procAmp)))) break;
    // After the last pin fails, null must be what is returned, whatever the call left in the
    // pointer.
    procAmp = nullptr;
  }
  // Only the search needed the filter; a procAmp found on a pin carries its own reference.
  filter->Release();
  return procAmp;
}

CWxProcAmpPage::CWxProcAmpPage(wxWindow* parent, IAMVideoProcAmp* procAmp)
    : wxPanel(parent, wxID_ANY), m_procAmp(procAmp) {
  m_procAmp->AddRef();
  // Rows are found again by index from their handlers: the vector must not move.
  m_rows.reserve(std::size(kProperties));
  auto* grid = new wxFlexGridSizer(4, wxSize(8, 4));
  // Four cells make a row: name, slider, value, Auto box. Column 1, the slider, takes the spare
  // width.
  grid->AddGrowableCol(1);
  SetSizer(grid);
  for (const PropertyLabel& p : kProperties) AddRow(p.property, p.label);
  if (m_rows.empty()) {
    grid->Add(new wxStaticText(this, wxID_ANY, L"The device has no picture controls."));
  }
  grid->SetSizeHints(this);
}

CWxProcAmpPage::~CWxProcAmpPage() { m_procAmp->Release(); }

wxString CWxProcAmpPage::SliderName(LONG property) {
  return wxString::Format("procamp-%d", static_cast<int>(property));
}

wxString CWxProcAmpPage::AutoName(LONG property) {
  return wxString::Format("procamp-%d-auto", static_cast<int>(property));
}

void CWxProcAmpPage::AddRow(LONG property, const wchar_t* label) {
  Row row;
  row.property = property;
  LONG maximum = 0;
  LONG defaultValue = 0;
  LONG caps = 0;
  // A property the device cannot give its range for is one it does not support: no row.
  if (FAILED(m_procAmp->GetRange(property, &row.minimum, &maximum, &row.step, &defaultValue, &caps))) return;
  // Snapped divides by the step, so zero or less becomes 1.
  if (row.step <= 0) row.step = 1;
  if (FAILED(m_procAmp->Get(property, &row.original, &row.originalFlags))) {
    // The default stands in for a value that cannot be read, and is then also what Restore writes
    // back.
    row.original = defaultValue;
    row.originalFlags = VideoProcAmp_Flags_Manual;
  }
  // The push_back below gives the row this index. The handlers capture it because the local row is
  // gone once AddRow returns.
  const std::size_t index = m_rows.size();
  auto* grid = GetSizer();
  grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
  // A slider needs some range; a property fixed at one value shows it unmovable.
  const bool fixed = maximum <= row.minimum;
  row.fixed = fixed;
  // std::clamp needs low <= high, hence the max. With minimum and maximum both 5, the slider runs
  // from 5 to 6, stands at 5 and is disabled by Display.
  row.slider = new wxSlider(this, wxID_ANY, std::clamp(row.original, row.minimum, std::max(row.minimum, maximum)),
                            row.minimum, fixed ? row.minimum + 1 : maximum, wxDefaultPosition, wxSize(240, -1),
                            wxSL_HORIZONTAL, wxDefaultValidator, SliderName(property));
  row.slider->SetLineSize(row.step);
  row.slider->SetPageSize(row.step);
  row.slider->Bind(wxEVT_SLIDER, [this, index](wxCommandEvent&) { OnSlider(m_rows[index]); });
  grid->Add(row.slider, 1, wxEXPAND);
  row.value = new wxStaticText(this, wxID_ANY, wxString::Format("%d", static_cast<int>(row.original)));
  grid->Add(row.value, 0, wxALIGN_CENTER_VERTICAL);
  if (caps & VideoProcAmp_Flags_Auto) {
    row.autoBox = new wxCheckBox(this, wxID_ANY, L"Auto", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                 AutoName(property));
    row.autoBox->Bind(wxEVT_CHECKBOX, [this, index](wxCommandEvent&) { OnAuto(m_rows[index]); });
    grid->Add(row.autoBox, 0, wxALIGN_CENTER_VERTICAL);
  } else {
    // An empty fourth cell keeps the next row starting in column 0.
    grid->AddSpacer(0);
  }
  m_rows.push_back(row);
  // Comes last, as it needs the slider, the value text and the Auto box in place.
  Display(m_rows.back(), row.original, row.originalFlags);
}

LONG CWxProcAmpPage::Snapped(const Row& row, int value) const {
  // The device takes values on its step from the minimum only.
  const std::int64_t offset = static_cast<std::int64_t>(value) - row.minimum;
  // Rounds to the nearest step, halves upwards. With minimum -100 and step 10, value -86 has
  // offset 14 and (14 + 5) / 10 = 1 step, giving -90; value -85 gives 20 / 10 = 2 steps and -80.
  const std::int64_t steps = (offset + row.step / 2) / row.step;
  return static_cast<LONG>(row.minimum + steps * row.step);
}

void CWxProcAmpPage::OnSlider(Row& row) {
  const LONG value = Snapped(row, row.slider->GetValue());
  // Marked before the device answers, so Restore covers a refused change as well.
  row.changed = true;
  if (FAILED(m_procAmp->Set(row.property, value, VideoProcAmp_Flags_Manual))) {
    // Refused: show what the device kept.
    LONG kept = value;
    LONG flags = VideoProcAmp_Flags_Manual;
    if (SUCCEEDED(m_procAmp->Get(row.property, &kept, &flags))) Display(row, kept, flags);
    return;
  }
  // Moves the slider onto the snapped value. SetValue sends no slider event, so the handler is not
  // entered again.
  Display(row, value, VideoProcAmp_Flags_Manual);
}

void CWxProcAmpPage::OnAuto(Row& row) {
  const LONG flags = row.autoBox->GetValue() ? VideoProcAmp_Flags_Auto : VideoProcAmp_Flags_Manual;
  const LONG value = Snapped(row, row.slider->GetValue());
  row.changed = true;
  m_procAmp->Set(row.property, value, flags);
  LONG now = value;
  LONG nowFlags = flags;
  // Once automatic, the device may hold another value than the one sent, so both value and mode
  // are read back.
  m_procAmp->Get(row.property, &now, &nowFlags);
  Display(row, now, nowFlags);
}

void CWxProcAmpPage::Display(Row& row, LONG value, LONG flags) {
  const bool automatic = (flags & VideoProcAmp_Flags_Auto) != 0;
  row.slider->SetValue(value);
  row.value->SetLabel(wxString::Format("%d", static_cast<int>(value)));
  // The device sets an automatic property itself: the slider only shows it.
  row.slider->Enable(!automatic && !row.fixed);
  if (row.autoBox != nullptr) row.autoBox->SetValue(automatic);
}

// The flags go back with the value, so a property found in automatic mode returns to it. Rows the
// user left alone are not written, and a second call does nothing until a control is used again.
void CWxProcAmpPage::Restore() {
  for (Row& row : m_rows) {
    if (!row.changed) continue;
    m_procAmp->Set(row.property, row.original, row.originalFlags);
    row.changed = false;
    Display(row, row.original, row.originalFlags);
  }
}
