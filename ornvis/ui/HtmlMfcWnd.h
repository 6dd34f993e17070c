#pragma once
// CHtmlMfcWnd: the view laid over a banner in the preview. It shows the banner's page in the toolkit's web
// view; a link the user follows in that page opens in the user's browser, never inside the small view.
// Where the toolkit has no web view (built without it, or no web engine at run time) it shows the banner's
// picture instead, and a click on it opens the banner's page. UI thread only.
#include <wx/panel.h>

#include <string>

#include "ornvis/ui/ShellOpen.h"

class wxWebViewEvent;

class CHtmlMfcWnd : public wxPanel {
 public:
  // picture: what the fallback shows; open: what a followed link starts (the desktop's opener).
  CHtmlMfcWnd(wxWindow* parent, const wxPoint& at, const wxSize& size, const wxBitmap& picture,
              ShellOpener open = &ShellOpen);

  // Shows the page at this address.
  void Navigate(const std::string& link);
  // The page is shown by the web view (false: the picture stands in for it).
  bool ShowsPage() const { return m_pView != nullptr; }
  // The page's address as the view has it now; the link for the picture.
  std::string CurrentAddress() const;
  // The view has finished the banner's page.
  bool PageLoaded() const { return m_bPageLoaded; }

 private:
  void OnNavigating(wxWebViewEvent& event);
  void OnNewWindow(wxWebViewEvent& event);
  void OnLoaded(wxWebViewEvent& event);
  void ShowPicture(const wxBitmap& picture);

  ShellOpener m_open;
  class wxWebView* m_pView = nullptr;
  class wxStaticBitmap* m_pPicture = nullptr;
  std::string m_strLink;
  // Until the banner's page has loaded, the view's own navigations (the page, its redirects) go ahead;
  // after that every navigation is a link the user followed.
  bool m_bPageLoaded = false;
};
