// The video clip's controls in the main window: the clip's start and progress display, the track bar's
// seeking, the loop at the clip's end, the audio-track list and the "Listen to sound" box.
#include <wx/checkbox.h>
#include <wx/slider.h>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/ListenSound.h"
#include "ornvis/engine/VideoClipCapture.h"
#include "ornvis/ui/ClipProgress.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/OrnvisDlgPeriphery.h"
#include "ornvis/ui/StringTable.h"
#include "ornvis/ui/TimerTable.h"

namespace {
constexpr UINT kClipRefreshMs = 100;
}  // namespace

bool COrnvisDlg::StartVideoClipControl() {
  if (!m_pVideoClipCapture) {
    Log("Untimely Video clip call in StartVideoClipControl().");
    return false;
  }
  SetClipSliderPlace(0);
  SetControlText(IDC_CLIP_TIME, kClipTimeInitialText);
  if (FAILED(m_pVideoClipCapture->CheckMediaEventExInterface(m_hWnd))) {
    // Without its events the clip would stop at its end and never loop. The caller sees the failure and
    // deletes the clip itself, so that nothing goes from under a restart that is still running.
    StopVideoClipControl();
    return false;
  }
  if (!m_pVideoClipCapture->GetVideoDuration(&m_llClipDuration)) {
    m_llClipDuration = 0;
    ShowError("Cannot get video duration of clip.", 0, true);
    return true;
  }
  SetTimer(m_hWnd, TIMER_CLIP_CONTROL, kClipRefreshMs);
  return true;
}

void COrnvisDlg::StopVideoClipControl() {
  KillTimer(m_hWnd, TIMER_CLIP_CONTROL);
  SetClipSliderPlace(0);
  m_llClipDuration = 0;
}

void COrnvisDlg::RefreshVideoClipControl() {
  CSingleLock lock(m_csCapture);
  if (!m_pVideoClipCapture) {
    Log("Untimely Video clip call in RefreshVideoClipControl().");
    return;
  }
  LONGLONG duration = 0, position = 0;
  if (!m_pVideoClipCapture->GetVideoDuration(&duration) || !m_pVideoClipCapture->GetVideoPosition(&position)) return;
  ClipTickInput tick;
  tick.position = position;
  tick.duration = duration;
  tick.knownDuration = m_llClipDuration;
  tick.bannerShown = IsBannerShown();
  tick.paused = m_bPaused;
  tick.resumed = m_bResumed;
  switch (DecideClipTick(tick)) {
    case ClipTick::Rewind: m_pVideoClipCapture->SetVideoPosition(0); return;
    case ClipTick::Show:
      m_bResumed = false;
      SetClipSliderPlace(ClipSliderPlace(position, m_llClipDuration, ClipSliderMax()));
      break;
    case ClipTick::ShowZero: SetClipSliderPlace(0); break;
  }
  SetControlText(IDC_CLIP_TIME, ClipTimeText(position, m_llClipDuration));
}

LRESULT COrnvisDlg::OnClipGraphEvent() {
  CSingleLock lock(m_csCapture);
  if (!m_pVideoClipCapture) return 1;
  if (m_pVideoClipCapture->CheckVideoEnd()) {
    m_pVideoClipCapture->SetVideoPosition(0);
    EnableMainMenu(true);
  }
  return 0;
}

LRESULT COrnvisDlg::OnSetSliderByClick(int place) {
  CSingleLock lock(m_csCapture);
  if (!m_pVideoClipCapture) {
    Log("Untimely Video clip call in OnSetSliderByClick.");
    return 0;
  }
  // A click on the bar's margin gives a place outside its range: the seek stays within the clip.
  if (m_llClipDuration != 0) {
    m_pVideoClipCapture->SetVideoPosition(ClipSeekTime(place, m_llClipDuration, ClipSliderMax()));
  }
  return 0;
}

void COrnvisDlg::OnCbnSelchangeAudioTrack() {
  // The track is chosen when the clip is built: a single track leaves nothing to change.
  if (m_vAudioTracks.size() < 2) return;
  {
    CSingleLock lock(m_csCapture);
    RestartSource(640, 480, 25);
  }
  Refresh();
}

void COrnvisDlg::OnBnClickedListen() {
  auto* box = dynamic_cast<wxCheckBox*>(Control(IDC_LISTEN));
  m_bListen = box != nullptr && box->GetValue() ? 1 : 0;
  m_pListenSound.reset();
  if (m_bListen == 0) return;
  m_pListenSound = std::make_unique<CListenSound>(this);
  // The box keeps its mark: the listen graph's own message said why it could not start.
  if (!m_pListenSound->Ready()) m_pListenSound.reset();
}

int COrnvisDlg::ClipSliderMax() const {
  auto* slider = dynamic_cast<wxSlider*>(Control(IDC_CLIP_POSITION));
  return slider != nullptr ? slider->GetMax() : 0;
}

bool COrnvisDlg::IsBannerShown() const {
  return m_periphery && m_periphery->adLoader && m_periphery->adLoader->State() == AdShown;
}

void COrnvisDlg::SetClipSliderPlace(int place) {
  if (auto* slider = dynamic_cast<wxSlider*>(Control(IDC_CLIP_POSITION))) slider->SetValue(place);
}
