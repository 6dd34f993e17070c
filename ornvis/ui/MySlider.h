#pragma once
// The main window's clip-position track bar: a click anywhere on it seeks the clip to the clicked place at
// once and puts the thumb there, instead of the toolkit's own reaction to a click on the trough. Dragging the
// thumb stays the toolkit's: it reports wxEVT_SCROLL_THUMBTRACK to the window as a plain wxSlider does.
#include <wx/slider.h>

#include <functional>
#include <optional>

#include "ornvis/ui/MySliderClick.h"

class CMySlider : public wxSlider {
 public:
  // Called on a left click with the clicked place (see ClickedSliderPosition: it may lie outside the range),
  // synchronously and before the thumb moves, so that the seek is done when it returns.
  using ClickHandler = std::function<void(int position)>;

  // A horizontal track bar with the range 1..500 and the thumb at 1, as the main window's clip bar starts;
  // SetRange and SetValue work as on any wxSlider. The handler may be given here or later by SetClickHandler
  // (the window creates its controls before it can hand out its own handlers).
  CMySlider(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize, ClickHandler onClick = {});

  void SetClickHandler(ClickHandler onClick);

  // The channel, in client coordinates: the span the thumb's centre travels along from the range's minimum to
  // its maximum, with the bar's height. Its width is 0 before the control has a size.
  wxRect GetChannelRect() const;

 private:
  void OnLButtonDown(wxMouseEvent& event);
  void OnPointerMovedOrReleased(wxMouseEvent& event);
  void OnNativeScroll(wxScrollEvent& event);
  void OnNativeSliderCommand(wxCommandEvent& event);
  bool HoldingClickedPlace() const { return m_heldValue.has_value(); }

  ClickHandler m_onClick;
  // The thumb's place set by the last click, kept until the pointer moves or the button goes up: the
  // toolkit's own handling of the same press (a jump of the thumb under the pointer, or a page step) is
  // undone and not reported, so the window seeks once and the thumb stays where the click put it.
  std::optional<int> m_heldValue;
  // The toolkit delivers the third press of a triple click twice; the repeat carries the same time.
  long m_lastPressTime = 0;
};
