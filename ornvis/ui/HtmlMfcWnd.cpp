/*
 * Fills a panel with either a web view or a static picture, chosen once in the constructor; later
 * calls test m_pView to tell which. Navigate stores the link and clears m_bPageLoaded, and the
 * load event sets it. From then on a top-level navigation is vetoed and its address goes to
 * m_open, as a click on the picture does with the stored link.
 */
#include "ornvis/ui/HtmlMfcWnd.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>

#if ORN_HAVE_WEBVIEW
#include <wx/webview.h>
#endif

CHtmlMfcWnd::CHtmlMfcWnd(wxWindow* parent, const wxPoint& at, const wxSize& size, const wxBitmap& picture,
                         ShellOpener open)
    : wxPanel(parent, wxID_ANY, at, size, wxBORDER_NONE), m_open(std::move(open)) {
  SetName("HTML Data View");
  auto* fill = new wxBoxSizer(wxVERTICAL);
  SetSizer(fill);
#if ORN_HAVE_WEBVIEW
  // Without a backend m_pView stays null and control falls through to ShowPicture.
  if (wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) {
    m_pView = wxWebView::New(this, wxID_ANY, wxWebViewDefaultURLStr, wxDefaultPosition, size, wxWebViewBackendDefault,
                             wxBORDER_NONE);
  }
  if (m_pView != nullptr) {
    // No context menu and no zoom: the view is a banner, not a browser.
    m_pView->EnableContextMenu(false);
    m_pView->Bind(wxEVT_WEBVIEW_NAVIGATING, &CHtmlMfcWnd::OnNavigating, this);
    m_pView->Bind(wxEVT_WEBVIEW_NEWWINDOW, &CHtmlMfcWnd::OnNewWindow, this);
    m_pView->Bind(wxEVT_WEBVIEW_LOADED, &CHtmlMfcWnd::OnLoaded, this);
    fill->Add(m_pView, 1, wxEXPAND);
    // The panel was created at its final size, so the sizer is run here rather than left to a
    // later size event.
    Layout();
    return;
  }
#endif
  ShowPicture(picture);
}

void CHtmlMfcWnd::ShowPicture(const wxBitmap& picture) {
  m_pPicture = new wxStaticBitmap(this, wxID_ANY, picture, wxDefaultPosition, GetSize());
  m_pPicture->SetCursor(wxCursor(wxCURSOR_HAND));
  // The link is read at the click, so a click before Navigate does nothing.
  m_pPicture->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
    if (!m_strLink.empty()) m_open(m_strLink);
  });
  GetSizer()->Add(m_pPicture, 1, wxEXPAND);
  Layout();
}

void CHtmlMfcWnd::Navigate(const std::string& link) {
  m_strLink = link;
  // Must be cleared before LoadURL: left true by an earlier page, it would make OnNavigating veto
  // the new one.
  m_bPageLoaded = false;
#if ORN_HAVE_WEBVIEW
  if (m_pView != nullptr) {
    m_pView->LoadURL(wxString::FromUTF8(link));
    return;
  }
#endif
  if (m_pPicture != nullptr) m_pPicture->SetToolTip(wxString::FromUTF8(link));
}

std::string CHtmlMfcWnd::CurrentAddress() const {
#if ORN_HAVE_WEBVIEW
  if (m_pView != nullptr) return m_pView->GetCurrentURL().utf8_string();
#endif
  return m_strLink;
}

#if ORN_HAVE_WEBVIEW
void CHtmlMfcWnd::OnNavigating(wxWebViewEvent& event) {
  // A frame inside the page loads what the page asks for; only the page itself is guarded.
  if (!m_bPageLoaded || !event.GetTarget().empty()) return;
  // Vetoed even when the address turns out empty, so the banner's page stays in view.
  event.Veto();
  const std::string url = event.GetURL().utf8_string();
  if (!url.empty()) m_open(url);
}

// Does not look at m_bPageLoaded: a request for a new window is passed on even while the page is
// loading.
void CHtmlMfcWnd::OnNewWindow(wxWebViewEvent& event) {
  const std::string url = event.GetURL().utf8_string();
  if (!url.empty()) m_open(url);
}

void CHtmlMfcWnd::OnLoaded(wxWebViewEvent& event) {
  event.Skip();
  // The view's first, empty document is not the banner's page.
  if (event.GetTarget().empty() && event.GetURL() != wxWebViewDefaultURLStr) m_bPageLoaded = true;
}
#else
// Empty definitions for the declared handlers; without the web view nothing binds them.
void CHtmlMfcWnd::OnNavigating(wxWebViewEvent&) {}
void CHtmlMfcWnd::OnNewWindow(wxWebViewEvent&) {}
void CHtmlMfcWnd::OnLoaded(wxWebViewEvent&) {}
#endif
