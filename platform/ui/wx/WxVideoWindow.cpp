/*
 * Keeps the last picture of each attached wx window and draws it when the window repaints.
 * AttachVideoWindow registers a handler and files it in Windows() under its handle; PaintInto
 * looks it up there, Show converts and stores the picture, and OnPaint draws it later.
 * DetachVideoWindow, called directly or from the window's destroy event, ends the handler. The
 * painter is installed with the first window and removed with the last.
 */
#include "platform/ui/wx/WxVideoWindow.h"

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/window.h>

#include <memory>
#include <unordered_map>

#include "platform/dshow/filters/VideoPaint.h"

namespace {

class CWxVideoWindow final : public IWindowHandler {
 public:
  explicit CWxVideoWindow(wxWindow* window) : m_window(window) {
    m_window->Bind(wxEVT_PAINT, &CWxVideoWindow::OnPaint, this);
  }
  ~CWxVideoWindow() {
    if (m_window != nullptr) m_window->Unbind(wxEVT_PAINT, &CWxVideoWindow::OnPaint, this);
  }
  CWxVideoWindow(const CWxVideoWindow&) = delete;
  CWxVideoWindow& operator=(const CWxVideoWindow&) = delete;

  LRESULT OnWindowMessage(UINT, WPARAM, LPARAM) override { return 0; }
  void OnWindowTimer(UINT_PTR) override {}

  // Keeps the picture and has the window repaint the part it covers.
  void Show(const VideoPicture& picture, POINT at) {
    if (picture.width <= 0 || picture.height <= 0) return;
    // The image is reused while the size stays the same. False skips the zero fill, since the loop
    // below writes every pixel.
    if (!m_image.IsOk() || m_image.GetWidth() != picture.width || m_image.GetHeight() != picture.height)
      m_image.Create(picture.width, picture.height, false);
    unsigned char* rgb = m_image.GetData();
    const BYTE* bgrx = picture.bgrx.data();
    // Four bytes per pixel, blue first, become three, red first: 10 20 30 00 turns into 30 20 10.
    // Rows are read with no padding between them.
    for (std::size_t i = 0, n = static_cast<std::size_t>(picture.width) * picture.height; i < n; ++i, bgrx += 4) {
      *rgb++ = bgrx[2];
      *rgb++ = bgrx[1];
      *rgb++ = bgrx[0];
    }
    m_at = at;
    m_window->RefreshRect(wxRect(at.x, at.y, picture.width, picture.height), false);
  }

  void Clear() {
    if (!m_image.IsOk()) return;
    m_image = wxImage();
    if (m_window != nullptr) m_window->Refresh(true);
  }

  // The window is being destroyed: it must not be touched any more.
  void Orphan() { m_window = nullptr; }

 private:
  void OnPaint(wxPaintEvent&) {
    // Created even without a picture, since wx requires a paint DC in every paint handler.
    wxPaintDC dc(m_window);
    if (m_image.IsOk()) dc.DrawBitmap(wxBitmap(m_image), m_at.x, m_at.y, false);
  }

  wxWindow* m_window;
  wxImage m_image;
  POINT m_at{};
};

// UI thread only: windows are attached, painted and forgotten there.
std::unordered_map<HWND, std::unique_ptr<CWxVideoWindow>>& Windows() {
  static std::unordered_map<HWND, std::unique_ptr<CWxVideoWindow>> windows;
  return windows;
}

void PaintInto(HWND hwnd, const VideoPicture& picture, POINT at) {
  auto it = Windows().find(hwnd);
  if (it != Windows().end()) it->second->Show(picture, at);
}

}  // namespace

HWND AttachVideoWindow(wxWindow* window) {
  if (window == nullptr) return nullptr;
  auto video = std::make_unique<CWxVideoWindow>(window);
  HWND hwnd = RegisterWindow(video.get());
  window->Bind(wxEVT_DESTROY, [hwnd, window](wxWindowDestroyEvent& event) {
    event.Skip();
    if (event.GetEventObject() != window) return;  // a child going away
    auto it = Windows().find(hwnd);
    // Orphaned first, so the destructor run by the detach does not unbind from a window already
    // being destroyed.
    if (it != Windows().end()) it->second->Orphan();
    DetachVideoWindow(hwnd);
  });
  if (Windows().empty()) InstallVideoPainter(&PaintInto);
  Windows()[hwnd] = std::move(video);
  return hwnd;
}

void ClearVideoWindow(HWND hwnd) {
  auto it = Windows().find(hwnd);
  if (it != Windows().end()) it->second->Clear();
}

void DetachVideoWindow(HWND hwnd) {
  auto it = Windows().find(hwnd);
  if (it == Windows().end()) return;
  // The registration was made with a bare pointer to the handler, so it ends before the erase
  // deletes that handler.
  UnregisterWindow(hwnd);
  Windows().erase(it);
  if (Windows().empty()) InstallVideoPainter({});
}
