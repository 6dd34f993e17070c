// The main window's periphery apart from its states: the update check (timer 2), the banners over the
// preview with their link view (timers 8 and 9, the "Hide banner" button, a click on the preview), and the
// preview's mouse control (the wheel zooms, a drag pans). What is made here is made once at the end of the
// initialisation and ended by the close.
#include <wx/button.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <cstdlib>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/CaptureGraph.h"
#include "ornvis/engine/VideoClipCapture.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/HtmlMfcWnd.h"
#include "ornvis/ui/MakerSite.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/OrnvisDlgPeriphery.h"
#include "ornvis/ui/TimerTable.h"
#include "ornvis/ui/UpdateCheck.h"

namespace {

constexpr UINT kBannerPollMs = 300;
constexpr UINT kBannerPauseMs = 120000;

// The maker's site, or the one $ORNVIS_MAKER_SITE names (tests point the update check and the banners at a
// server of their own with it).
std::string MakerSiteForThisRun() {
  const char* site = std::getenv("ORNVIS_MAKER_SITE");
  return site != nullptr && *site != '\0' ? std::string(site) : std::string(kMakerSite);
}

// The banner's pixels (blue, green, red, top row first) as the toolkit's picture.
wxBitmap BannerBitmap(const BYTE* picture, SIZE size) {
  wxImage image(size.cx, size.cy, false);
  unsigned char* rgb = image.GetData();
  const std::size_t count = static_cast<std::size_t>(size.cx) * static_cast<std::size_t>(size.cy);
  for (std::size_t i = 0; i < count; ++i) {
    rgb[3 * i] = picture[3 * i + 2];
    rgb[3 * i + 1] = picture[3 * i + 1];
    rgb[3 * i + 2] = picture[3 * i];
  }
  return wxBitmap(image);
}

}  // namespace

void CSharedWindowLog::Write(const std::string& text) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_pOwner != nullptr) m_pOwner->LogFromAnyThread(text);
}

void CSharedWindowLog::Forget() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_pOwner = nullptr;
}

DlgPeriphery::DlgPeriphery(COrnvisDlg& dlg)
    : log(std::make_shared<CSharedWindowLog>(&dlg)),
      trayHost(dlg),
      trayStates(trayHost),
      previewMouse({[&dlg](bool zoomIn, int x, int y) { dlg.ZoomPreview(zoomIn, x, y); },
                    [&dlg](int code) { dlg.PanPreview(code); }, [&dlg] { dlg.HideBannerOnClick(); }}) {}

DlgPeriphery::~DlgPeriphery() {
  log->Forget();
  if (adLoader) adLoader->Stop();
  if (trayIcon != nullptr) trayIcon->Destroy();
}

void COrnvisDlg::InitPeriphery() {
  m_periphery = std::make_shared<DlgPeriphery>(*this);
  BindWindowStates();
  BindPreviewMouse();
  if (wxWindow* button = Control(IDC_HIDE_BANNER)) {
    button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedHideBanner(); });
  }
  auto log = [shared = m_periphery->log](const std::string& text) { shared->Write(text); };
  const int startIndex = m_pArch ? m_pArch->m_Settings.m_nAdIndex : 0;
  m_periphery->adLoader =
      std::make_unique<CAdLoader>(log, startIndex, ProgramAdListAddress(MakerSiteForThisRun()));
  m_periphery->adLoader->StartThread();
  // The first source starts on timer 0; the end of that start asks for the banner.
}

void COrnvisDlg::ClosePeriphery() {
  if (!m_periphery) return;
  DlgPeriphery& p = *m_periphery;
  // The update check ends here (a fetch or a question under way is broken off); a banner fetch that hangs
  // outlives the window and logs nowhere from here on.
  p.updateCheck.Stop();
  p.log->Forget();
  p.trayStates.RemoveTrayIcon();
  if (p.adLoader) {
    if (m_pArch) m_pArch->m_Settings.m_nAdIndex = p.adLoader->Index();
    p.adLoader->Stop();
  }
  HideLink();
}

void COrnvisDlg::StartUpdateCheck() {
  if (!m_periphery) return;
  UpdateCheckContext context = ProgramUpdateCheckContext(
      [shared = m_periphery->log](const std::string& text) { shared->Write(text); });
  const std::string site = MakerSiteForThisRun();
  context.versionUrl = site + kMakerVersionPath;
  context.downloadUrl = site + kMakerDownloadPath;
  m_periphery->updateCheck.Start(std::move(context));
}

// Banners.

RECT COrnvisDlg::GetPreviewRect() const {
  if (m_wndPreview == nullptr) return RECT{0, 0, 0, 0};
  // The window's rectangle in its own client coordinates: the border lies left of and above the origin.
  const wxPoint origin = m_wndPreview->ScreenToClient(m_wndPreview->GetScreenPosition());
  const wxSize size = m_wndPreview->GetSize();
  return PreviewRectFromWindow(RECT{origin.x, origin.y, origin.x + size.GetWidth(), origin.y + size.GetHeight()});
}

void COrnvisDlg::ShowNextBanner() {
  if (!m_periphery || !m_periphery->adLoader) return;
  DlgPeriphery& p = *m_periphery;
  CAdLoader& loader = *p.adLoader;
  std::string link;
  const BYTE* picture = nullptr;
  SIZE size{0, 0};
  const int state = loader.GetNextAd(&link, &picture, &size, true);
  if (state == AdNotLoaded) {
    SetTimer(m_hWnd, TIMER_BANNER, kBannerPollMs);
    return;
  }
  if (state == AdOff || state == AdShown || picture == nullptr) return;
  CCaptureGraph* capture = CurrentCapture();
  if (state == AdReady) {
    static constexpr const char* kIllTimed[] = {"Ill-timed call of AD for Webcam capture",
                                                "Ill-timed call of AD for Video Clip capture",
                                                "Ill-timed call of AD for Desktop capture",
                                                "Ill-timed call of AD for Image capture"};
    if (m_nSourceMode < 0 || m_nSourceMode > 3) {
      Log("Ill-timed call of AD");
      loader.SetState(AdOff);
      return;
    }
    if (capture == nullptr) {
      Log(kIllTimed[m_nSourceMode]);
      // As before: only the desktop and the image turn the banners off for a missing object.
      if (m_nSourceMode != 0 && m_nSourceMode != 1) loader.SetState(AdOff);
      return;
    }
    if (m_nSourceMode == 1) capture->FillResolutionList();
    if (!capture->AddAd(picture, size, GetPreviewRect())) {
      if (m_nSourceMode != 0) loader.SetState(AdOff);
      return;
    }
  }
  ShowLink(link, picture, size);
  ShowControl(IDC_HIDE_BANNER, true);
  loader.SetState(AdShown);
}

bool COrnvisDlg::RemoveBanner(const char* noObjectText) {
  CAdLoader& loader = *m_periphery->adLoader;
  CCaptureGraph* capture = CurrentCapture();
  if (capture == nullptr) {
    Log(noObjectText);
    loader.SetState(AdOff);
    return false;
  }
  if (!capture->RemoveAD()) {
    loader.SetState(AdOff);
    return false;
  }
  HideLink();
  loader.SetState(AdReady);
  return true;
}

namespace {

const char* HideAdNoObjectText(int mode) {
  switch (mode) {
    case 0: return "Ill-timed call of Ad after press of Hide Ad 3";
    case 1:
    case 3: return "Ill-timed call of Ad after press of Hide Ad 5";
    case 2: return "Ill-timed call of Ad after press of Hide Ad 4";
    default: return "Ill-timed call of AD after press of Hide Ad 2";
  }
}

}  // namespace

void COrnvisDlg::OnBnClickedHideBanner() {
  if (!m_periphery || !m_periphery->adLoader) return;
  CAdLoader& loader = *m_periphery->adLoader;
  HideBannerButton();
  KillTimer(m_hWnd, TIMER_BANNER_HIDDEN);
  if (loader.State() != AdShown) {
    Log("Ill-timed call of Ad after press of Hide Ad");
  } else {
    RemoveBanner(HideAdNoObjectText(m_nSourceMode));
    if (loader.State() == AdReady) SetTimer(m_hWnd, TIMER_BANNER_HIDDEN, kBannerPauseMs);
  }
  if (m_wndPreview != nullptr) m_wndPreview->SetFocus();
}

void COrnvisDlg::HideBannerOnClick() {
  if (!m_periphery || !m_periphery->adLoader) return;
  CAdLoader& loader = *m_periphery->adLoader;
  KillTimer(m_hWnd, TIMER_BANNER_HIDDEN);
  wxWindow* button = Control(IDC_HIDE_BANNER);
  if (button != nullptr && button->IsShown()) {
    HideBannerButton();
    if (loader.State() == AdShown) RemoveBanner(HideAdNoObjectText(m_nSourceMode));
  }
  if (loader.State() == AdReady) SetTimer(m_hWnd, TIMER_BANNER_HIDDEN, kBannerPauseMs);
  if (m_wndPreview != nullptr) m_wndPreview->SetFocus();
}

void COrnvisDlg::HideBannerButton() { ShowControl(IDC_HIDE_BANNER, false); }

// A source start, in three steps: no banner stays over the source that goes; the new source gets the
// ready banner while it starts (before its picture runs); once it runs, the banner's link is shown over it.
void COrnvisDlg::DropBannerBeforeStart() {
  HideBannerButton();
  if (!m_periphery || !m_periphery->adLoader) return;
  CAdLoader& loader = *m_periphery->adLoader;
  const int state = loader.State();
  m_periphery->addBannerAtStart = state == AdReady;
  // The overlay goes with the old capture object; its link view goes here.
  if (state == AdAddedAtStart || state == AdShown) {
    HideLink();
    loader.SetState(AdReady);
  }
}

void COrnvisDlg::AddBannerAtStart(CCaptureGraph& capture) {
  if (!m_periphery || !m_periphery->adLoader || !m_periphery->addBannerAtStart) return;
  m_periphery->addBannerAtStart = false;
  CAdLoader& loader = *m_periphery->adLoader;
  std::string link;
  const BYTE* picture = nullptr;
  SIZE size{0, 0};
  // The current banner, not advanced: the link shown at the end of the start is this banner's.
  if (loader.GetNextAd(&link, &picture, &size, false) != AdReady) return;
  loader.SetState(capture.AddAd(picture, size, GetPreviewRect()) ? AdAddedAtStart : AdOff);
}

void COrnvisDlg::EndBannerOfStart(bool running) {
  if (!m_periphery || !m_periphery->adLoader) return;
  m_periphery->addBannerAtStart = false;
  CAdLoader& loader = *m_periphery->adLoader;
  // A start that failed took its overlay with its capture object: the banner is ready for the next one.
  if (!running) {
    if (loader.State() == AdAddedAtStart && CurrentCapture() == nullptr) loader.SetState(AdReady);
    return;
  }
  ShowBannerWhenReady(true);
}

// After a source start or a resume: a banner list still loading is asked for again shortly, a ready banner
// (or the one the start added) is shown now. So a banner that found no source before comes with the next.
void COrnvisDlg::ShowBannerWhenReady(bool addedAtStart) {
  if (!m_periphery || !m_periphery->adLoader) return;
  const int state = m_periphery->adLoader->State();
  if (state == AdNotLoaded) {
    SetTimer(m_hWnd, TIMER_BANNER, kBannerPollMs);
  } else if (state == AdReady || (addedAtStart && state == AdAddedAtStart)) {
    ShowNextBanner();
  }
}

void COrnvisDlg::ShowLink(const std::string& link, const BYTE* picture, SIZE size) {
  HideLink();
  if (m_wndPreview == nullptr) return;
  const RECT preview = GetPreviewRect();
  // Over the banner: its page, whose links open in the user's browser.
  auto* view = new CHtmlMfcWnd(m_wndPreview, wxPoint((preview.right - size.cx) / 2, 0), wxSize(size.cx, size.cy),
                               BannerBitmap(picture, size));
  view->Navigate(link);
  m_periphery->linkView = view;
  m_periphery->bannerLink = link;
}

void COrnvisDlg::HideLink() {
  if (!m_periphery || m_periphery->linkView == nullptr) return;
  m_periphery->linkView->Destroy();
  m_periphery->linkView = nullptr;
  m_periphery->bannerLink.clear();
}

// The preview's mouse.

void COrnvisDlg::BindPreviewMouse() {
  if (m_wndPreview == nullptr) return;
  // Points in the preview's client coordinates; its window (border included) lies around them.
  auto previewPoint = [this](const wxMouseEvent& event) {
    const wxPoint origin = m_wndPreview->ScreenToClient(m_wndPreview->GetScreenPosition());
    const wxSize size = m_wndPreview->GetSize();
    m_periphery->previewMouse.SetPreviewRect(
        RECT{origin.x, origin.y, origin.x + size.GetWidth() - 1, origin.y + size.GetHeight() - 1});
    return POINT{event.GetX(), event.GetY()};
  };
  m_wndPreview->Bind(wxEVT_MOUSEWHEEL, [this, previewPoint](wxMouseEvent& event) {
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelDelta() <= 0) return event.Skip();
    // Smooth scrolling comes in parts of a notch: only whole notches count.
    int& rotation = m_periphery->wheelRotation;
    rotation += event.GetWheelRotation();
    const int notches = rotation / event.GetWheelDelta();
    rotation -= notches * event.GetWheelDelta();
    if (notches == 0) return;
    if (!m_periphery->previewMouse.OnMouseWheel(notches, previewPoint(event))) event.Skip();
  });
  m_wndPreview->Bind(wxEVT_LEFT_DOWN, [this, previewPoint](wxMouseEvent& event) {
    event.Skip();
    if (m_periphery->previewMouse.OnLButtonDown(previewPoint(event))) m_wndPreview->SetCursor(wxCursor(wxCURSOR_HAND));
  });
  m_wndPreview->Bind(wxEVT_MOTION, [this, previewPoint](wxMouseEvent& event) {
    event.Skip();
    CPreviewMouse& mouse = m_periphery->previewMouse;
    if (!mouse.Dragging()) return;
    if (!mouse.OnMouseMove(previewPoint(event))) m_wndPreview->SetCursor(wxNullCursor);
  });
  m_wndPreview->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
    event.Skip();
    m_periphery->previewMouse.OnLButtonUp();
    m_wndPreview->SetCursor(wxNullCursor);
  });
}

void COrnvisDlg::ZoomPreview(bool zoomIn, int x, int y) {
  CCaptureGraph* capture = CurrentCapture();
  if (capture == nullptr || !m_pArch) return;
  const RECT extent = GetPreviewRect();
  // The frame road counts rows bottom row first, the screen top row first: the point under the pointer is
  // the same row counted from the other end.
  const int row = extent.bottom - 1 - y;
  capture->Zoom(m_pArch->m_Settings.m_nResize.load(), zoomIn ? TRUE : FALSE, extent.right, extent.bottom, x, row);
}

void COrnvisDlg::PanPreview(int code) {
  CCaptureGraph* capture = CurrentCapture();
  if (capture == nullptr || capture->Grabber() == nullptr) return;
  capture->Grabber()->Pan(code);
  // A paused picture only changes when a frame passes; the still image sends its frames anyway.
  if (m_nSourceMode != 3 && capture->State() != CCaptureGraph::kRunning) OnBnClickedPausePlay();
}
