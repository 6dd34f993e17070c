#include "platform/ui/wx/WxDesktopWindowState.h"

#include <dlfcn.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
// After the toolkit's headers: Xlib's macros (None, Status...) would clash with their names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>

namespace {

// The X id of the toolkit's own window of a widget (None before it was first shown); nothing where the
// toolkit does not run on X11. The build has no GTK development files, so the two functions are found in
// the libraries the toolkit runs on.
std::optional<Window> XWindowOf(wxTopLevelWindow& window) {
  using WidgetWindowFunction = void* (*)(void* widget);
  using WindowIdFunction = unsigned long (*)(void* gdkWindow);
  static const auto widgetWindow = reinterpret_cast<WidgetWindowFunction>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  static const auto windowId = reinterpret_cast<WindowIdFunction>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
  if (widgetWindow == nullptr || windowId == nullptr) return std::nullopt;
  void* gdkWindow = widgetWindow(window.GetHandle());
  return gdkWindow == nullptr ? None : windowId(gdkWindow);
}

}  // namespace

bool DesktopHoldsIconic(wxTopLevelWindow& window) {
  const wxDisplayInfo info = wxGetDisplayInfo();
  if (info.type != wxDisplayX11 || info.dpy == nullptr) return true;
  const std::optional<Window> id = XWindowOf(window);
  if (!id) return true;
  if (*id == None) return false;  // never shown: nothing a window manager could hold
  auto* display = static_cast<Display*>(info.dpy);
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool iconic = false;
  if (XGetWindowProperty(display, *id, wmState, 0, 2, False, wmState, &type, &format, &items, &after, &data) ==
          Success &&
      data != nullptr) {
    iconic = format == 32 && items >= 1 && *reinterpret_cast<const long*>(data) == IconicState;
    XFree(data);
  }
  return iconic;
}
