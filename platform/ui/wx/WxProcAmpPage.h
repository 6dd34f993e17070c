#pragma once
// The picture-controls page of the property frame: one slider per property the device's IAMVideoProcAmp
// supports, over the property's range and step, set on every move; an "Auto" box where the property can
// be left to the device. Changes take effect at once, as the user watches the picture; Restore puts back
// what the page found when it opened (the frame's Cancel). UI thread only.
#include <wx/panel.h>

#include <vector>

#include "platform/dshow/core/VideoProcAmp.h"

class wxCheckBox;
class wxSlider;
class wxStaticText;

// The object's picture controls: the object itself or, for a filter, one of its pins. Null when it has none;
// otherwise a reference the caller releases.
IAMVideoProcAmp* FindProcAmp(IUnknown* object);

class CWxProcAmpPage : public wxPanel {
 public:
  // The page keeps its own reference to procAmp.
  CWxProcAmpPage(wxWindow* parent, IAMVideoProcAmp* procAmp);
  ~CWxProcAmpPage() override;
  CWxProcAmpPage(const CWxProcAmpPage&) = delete;
  CWxProcAmpPage& operator=(const CWxProcAmpPage&) = delete;

  void Restore();
  bool HasProperties() const { return !m_rows.empty(); }

  // The window names of a property's controls, by which scripts and tests find them.
  static wxString SliderName(LONG property);
  static wxString AutoName(LONG property);

 private:
  struct Row {
    LONG property = 0;
    LONG minimum = 0;
    LONG step = 1;
    LONG original = 0;
    LONG originalFlags = VideoProcAmp_Flags_Manual;
    bool changed = false;
    bool fixed = false;  // the device allows one value only
    wxSlider* slider = nullptr;
    wxStaticText* value = nullptr;
    wxCheckBox* autoBox = nullptr;  // null: the property has no automatic mode
  };

  void AddRow(LONG property, const wchar_t* label);
  void OnSlider(Row& row);
  void OnAuto(Row& row);
  void Display(Row& row, LONG value, LONG flags);
  LONG Snapped(const Row& row, int value) const;

  IAMVideoProcAmp* m_procAmp;
  std::vector<Row> m_rows;
};
