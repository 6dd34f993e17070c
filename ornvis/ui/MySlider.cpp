// The clip-position track bar: click to seek, drag as the toolkit does.
#include "ornvis/ui/MySlider.h"

#include <algorithm>

#ifdef __WXGTK3__
#include <dlfcn.h>
#endif

namespace {

#ifdef __WXGTK3__
// The toolkit's trough and thumb, asked of GTK 3 itself: the thumb travels along the trough minus its own
// length, with theme-dependent padding around it that no wxSlider call reveals. The build has no GTK
// development files, so the two functions of GTK 3's stable interface are found in the toolkit that wx is
// already running on; without them the channel falls back to the client rectangle.
struct GtkRectangleRecord {
  int x, y, width, height;
};
using RangeRectFunction = void (*)(void* range, GtkRectangleRecord* rect);
using SliderRangeFunction = void (*)(void* range, int* start, int* end);

std::optional<wxRect> GtkChannel(const wxSlider& slider) {
  static const auto rangeRect =
      reinterpret_cast<RangeRectFunction>(dlsym(RTLD_DEFAULT, "gtk_range_get_range_rect"));
  static const auto sliderRange =
      reinterpret_cast<SliderRangeFunction>(dlsym(RTLD_DEFAULT, "gtk_range_get_slider_range"));
  // The scale's coordinates are the control's client coordinates only when the scale is the whole control
  // (no value labels beside it).
  if (!rangeRect || !sliderRange || slider.m_scale == nullptr ||
      static_cast<void*>(slider.GetHandle()) != static_cast<void*>(slider.m_scale)) {
    return std::nullopt;
  }
  GtkRectangleRecord trough{};
  rangeRect(slider.m_scale, &trough);
  int thumbStart = 0, thumbEnd = 0;
  sliderRange(slider.m_scale, &thumbStart, &thumbEnd);
  const int thumbLength = std::max(0, thumbEnd - thumbStart);
  const int left = trough.x + thumbLength / 2;
  const int right = trough.x + trough.width - (thumbLength - thumbLength / 2);
  return wxRect(left, 0, std::max(0, right - left), slider.GetClientSize().y);
}
#endif

// Every notification the toolkit's slider sends for a change of its value.
const wxEventTypeTag<wxScrollEvent>* const kNativeScrollEvents[] = {
    &wxEVT_SCROLL_TOP,        &wxEVT_SCROLL_BOTTOM,       &wxEVT_SCROLL_LINEUP,
    &wxEVT_SCROLL_LINEDOWN,   &wxEVT_SCROLL_PAGEUP,       &wxEVT_SCROLL_PAGEDOWN,
    &wxEVT_SCROLL_THUMBTRACK, &wxEVT_SCROLL_THUMBRELEASE, &wxEVT_SCROLL_CHANGED};

}  // namespace

CMySlider::CMySlider(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                     ClickHandler onClick)
    : wxSlider(parent, id, 1, 1, 500, pos, size, wxSL_HORIZONTAL), m_onClick(std::move(onClick)) {
  Bind(wxEVT_LEFT_DOWN, &CMySlider::OnLButtonDown, this);
  Bind(wxEVT_LEFT_UP, &CMySlider::OnPointerMovedOrReleased, this);
  Bind(wxEVT_MOTION, &CMySlider::OnPointerMovedOrReleased, this);
  for (const wxEventTypeTag<wxScrollEvent>* type : kNativeScrollEvents) {
    Bind(*type, &CMySlider::OnNativeScroll, this);
  }
  Bind(wxEVT_SLIDER, &CMySlider::OnNativeSliderCommand, this);
}

void CMySlider::SetClickHandler(ClickHandler onClick) { m_onClick = std::move(onClick); }

wxRect CMySlider::GetChannelRect() const {
#ifdef __WXGTK3__
  if (std::optional<wxRect> channel = GtkChannel(*this)) return *channel;
#endif
  const wxRect client = GetClientRect();
  const int half = GetThumbLength() / 2;
  return wxRect(client.x + half, client.y, std::max(0, client.width - 2 * half), client.height);
}

void CMySlider::OnLButtonDown(wxMouseEvent& event) {
  // The press goes on to the toolkit in every case: on the thumb it starts a drag.
  event.Skip();
  if (event.GetTimestamp() != 0 && event.GetTimestamp() == m_lastPressTime) return;
  m_lastPressTime = event.GetTimestamp();
  const wxRect client = GetClientRect();
  const wxRect channel = GetChannelRect();
  const std::optional<int> position = ClickedSliderPosition(
      event.GetX(), SliderClickGeometry{client.x, channel.x, channel.x + channel.width, GetMin(), GetMax()});
  if (!position) return;
  if (m_onClick) m_onClick(*position);
  const int value = std::clamp(*position, GetMin(), GetMax());
  SetValue(value);
  m_heldValue = value;
}

void CMySlider::OnPointerMovedOrReleased(wxMouseEvent& event) {
  m_heldValue.reset();
  event.Skip();
}

void CMySlider::OnNativeScroll(wxScrollEvent& event) {
  if (!HoldingClickedPlace()) {
    event.Skip();
    return;
  }
  // The toolkit moved the thumb for the press the click already handled: put it back, and do not let the
  // window seek a second time to the toolkit's idea of the place.
  if (GetValue() != *m_heldValue) SetValue(*m_heldValue);
}

void CMySlider::OnNativeSliderCommand(wxCommandEvent& event) {
  if (!HoldingClickedPlace()) event.Skip();
}
