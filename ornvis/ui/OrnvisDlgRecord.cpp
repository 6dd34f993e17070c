// The main window's recording and broadcasting commands: record, pause, the record-start handshake with the
// frame sinks, the roll-over into numbered files, the four broadcast services and their timers.
#include <wx/bmpbuttn.h>
#include <wx/choice.h>
#include <wx/menu.h>

#include <filesystem>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/CameraFeed.h"
#include "ornvis/engine/CpuLoading.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/Broadcasting.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/ErrorText.h"
#include "ornvis/ui/FinishingDialog.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/MenuBuilder.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/Pictures.h"
#include "ornvis/ui/Record.h"
#include "ornvis/ui/RecordFinish.h"
#include "ornvis/ui/RecordNaming.h"
#include "ornvis/ui/RecordParameters.h"
#include "ornvis/ui/StringTable.h"
#include "ornvis/ui/TwitchTVParameters.h"
#include "platform/base/UiThread.h"
#include "platform/ui/MessageBox.h"

namespace {

// How often a roll-over looks whether the last part's file is finished.
constexpr UINT kRollOverPollMs = 250;

struct ServiceCommand {
  int command;
  int state;         // m_nBroadcastState while the service is chosen
  int dialogIndex;   // the service dialog's index
};
constexpr ServiceCommand kServiceCommands[] = {
    {ID_TWITCH, 1, CHANNEL_TWITCH},
    {ID_FACEBOOK, 3, CHANNEL_FACEBOOK},
    {ID_YOUTUBE, 4, CHANNEL_YOUTUBE},
    {ID_CUSTOM_SERVER, 5, CHANNEL_CUSTOM},
};

const ServiceCommand* ServiceOfCommand(int command) {
  for (const ServiceCommand& service : kServiceCommands)
    if (service.command == command) return &service;
  return nullptr;
}
const ServiceCommand* ServiceOfState(int state) {
  for (const ServiceCommand& service : kServiceCommands)
    if (service.state == state) return &service;
  return nullptr;
}

void SetRecordPauseBitmap(wxWindow* window, int bitmap) {
  if (auto* button = dynamic_cast<wxBitmapButton*>(window)) button->SetBitmap(LoadButtonBitmap(bitmap));
}

}  // namespace

int COrnvisDlg::RunDialog(wxDialog& dialog) {
  return m_fnRunDialog ? m_fnRunDialog(dialog) : dialog.ShowModal();
}

void COrnvisDlg::LogFromAnyThread(const std::string& text) { Log(text); }

void COrnvisDlg::ShowErrorThenArmTimer(const std::string& text, bool contact, UINT_PTR timerId, UINT periodMs) {
  HWND window = m_hWnd;
  // The box is the UI thread's: a library thread must never wait in it while a Stop waits for that thread.
  PostToUiThread([this, window, text, contact, timerId, periodMs] {
    if (!IsLocalWindow(window) || g_pDlg.load() != this) return;
    ShowError(text, 0, contact);
    SetTimer(window, timerId, periodMs);
  });
}

void COrnvisDlg::ShowErrorFromAnyThread(const std::string& text, bool contact) {
  HWND window = m_hWnd;
  PostToUiThread([this, window, text, contact] {
    if (!IsLocalWindow(window) || g_pDlg.load() != this) return;
    ShowError(text, 0, contact);
  });
}

SessionDialogContext COrnvisDlg::MakeSessionContext() {
  SessionDialogContext context;
  context.pParent = static_cast<IStreamHost*>(this);
  context.hwndParent = m_hWnd;
  context.nSourceMode = m_nSourceMode;
  auto* webcams = dynamic_cast<wxChoice*>(Control(IDC_WEBCAM_LIST));
  context.bWebcamListEmpty = webcams == nullptr || webcams->GetCount() == 0;
  context.nWidth = m_nCaptureWidth;
  context.nHeight = m_nCaptureHeight;
  context.nFPS = m_pArch ? m_pArch->m_Settings.m_nFrameRate.load() : 25;
  context.showError = [this](const std::string& text, bool contact) { ShowError(text, 0, contact); };
  return context;
}

void COrnvisDlg::SetRecordingControls(bool recording) {
  SetControlText(IDC_RECORD, GetLangString(recording ? IDS_TXT_STOPRECORDBUTTON : IDS_TXT_RECORDBUTTON));
  ShowControl(IDC_RECORD_PAUSE, recording);
  EnableControl(IDC_RECORD_PAUSE, recording);
  if (!recording) SetRecordPauseBitmap(Control(IDC_RECORD_PAUSE), IDB_PAUSE);
  if (m_nSourceMode == 0) EnableControl(IDC_WEBCAM_LIST, !recording);
  if (m_nSourceMode == 2) {
    EnableControl(IDC_FULL_AREA, !recording);
    EnableControl(IDC_SELECT_AREA, !recording);
  }
  EnableControl(IDC_RESOLUTION_LIST, !recording);
  EnableControl(IDC_FRAMERATE_LIST, !recording);
  EnableMainMenu(!recording);
}

void COrnvisDlg::OnBnClickedRecord() {
  if (m_bRecording) {
    StopRecording();
  } else {
    StartRecording();
  }
}

void COrnvisDlg::StopRecording() {
  m_bRecording = false;
  m_bRecordPaused = false;
  SetRecordingControls(false);
  m_feed.m_bRecordActive = false;
  m_pRecord.reset();  // finishes the file
  // Stopped between two parts: the sources stop, and the part being finished is waited for as any stop.
  m_pRollOverBlock.reset();
  m_pRecordHandOver.reset();
  m_pEndingRecord.reset();
  KillTimer(m_hWnd, TIMER_RECORD_SIZE);
  Log("Stop Record");
}

void COrnvisDlg::StartRecording() {
  if (m_nSourceMode == 0 && (MakeSessionContext().bWebcamListEmpty || !m_pWebcamCapture)) {
    ShowError(GetLangString(IDS_TEXT_NOWEBCAMRECORD), 0, false);
    return;
  }
  if (m_bPaused) {
    if (MessageBox(m_hWnd, GetLangString(IDS_TEXT_PAUSEFORRECORD), "Ornvis", MB_YESNO | MB_ICONINFORMATION) != IDYES)
      return;
    Log("Start Record with pressed Pause");
    OnBnClickedPausePlay();
  }
  if (IsDeferredSessionEnding()) {
    ShowError("The last recording or broadcast is still ending. Try again in a moment.", 0, false);
    return;
  }
  m_nRecordPart = 0;
  CRecordParameters dialog(this, MakeSessionContext());
  if (RunDialog(dialog) != wxID_OK || dialog.m_bRefused) return;
  m_pRecord.reset();
  if (!RequestRecordStart(m_feed, m_nRecordStartWaitMs)) {
    ShowError("Cannot init Record mode (1)", 0, true);
    return;
  }
  m_feed.m_bRecordActive = true;
  auto record = std::make_unique<CRecord>(dialog.m_pParams.get());
  if (record->m_bError) {
    if (!record->m_strError.empty()) ShowError(record->m_strError, 0, true);
    record.reset();
    m_feed.m_bRecordActive = false;
    FinishRecordStart(m_feed);
    return;
  }
  m_pRecord = std::move(record);
  m_bRecording = true;
  SetRecordingControls(true);
  FinishRecordStart(m_feed);
  SetTimer(m_hWnd, TIMER_RECORD_SIZE, 5000);
  const BroadcastParameters& block = *dialog.m_pParams;
  const ArchSettings& s = m_pArch->m_Settings;
  LogWithCpu("Start Record, Resolution: %dx%d, FPS: %d, Resize: %d, %s: %d%%",
             block.iWidth, block.iHeight, s.m_nFrameRate.load(), s.m_nResize.load());
}

void COrnvisDlg::OnBnClickedRecordPause() {
  // Between two parts the pause goes to the seam, which the next part keeps.
  CRecordSeam* seam = m_pRecordHandOver ? m_pRecordHandOver->seam.get() : nullptr;
  if (!m_pRecord && seam == nullptr) return;
  m_bRecordPaused = !m_bRecordPaused;
  SetRecordPauseBitmap(Control(IDC_RECORD_PAUSE), m_bRecordPaused ? IDB_PLAY : IDB_PAUSE);
  if (m_pRecord) m_pRecord->m_bPause = m_bRecordPaused.load();
  else seam->m_bPaused = m_bRecordPaused.load();
}

LRESULT COrnvisDlg::OnRecordStopped(WPARAM wParam) {
  if (!m_pRecord) return 0;
  ShowError(wParam == 1 ? std::string("File Recorder stopped") : m_pRecord->m_strError, 0, true);
  if (m_bRecording) StopRecording();
  return 0;
}

void COrnvisDlg::OnRecordAbnormalEndTimer() {
  // Only ever a stop: the report may come after the user stopped already, or during a start.
  if (m_bRecording) StopRecording();
}

void COrnvisDlg::OnRecordSizeTimer() {
  if (m_pRollOverBlock) {
    ContinueRollOver();
    return;
  }
  if (!m_pRecord || !m_pRecord->m_bStarted || !m_pRecord->m_pParams) return;
  if (m_pRecord->OutputFileSize() < m_nRollOverBytes) return;
  m_pRollOverBlock = std::make_unique<BroadcastParameters>(nullptr, nullptr);
  m_pRollOverBlock->Copy(m_pRecord->m_pParams.get());
  // The sources and the frame section go on: what they deliver while this file is finished is held for the
  // next one, and the next one starts from the current picture, not from the one the section last had.
  m_pRecordHandOver = std::make_unique<RecordHandOver>(m_pRecord->HandOver());
  // The file is finished with the window answering, however long its target takes.
  m_pEndingRecord = std::move(m_pRecord);
  m_pEndingRecord->BeginStop();
  m_bRollOverWaitSaid = false;
  SetTimer(m_hWnd, TIMER_RECORD_SIZE, kRollOverPollMs);
  ContinueRollOver();
}

bool COrnvisDlg::EndingRecordGone() {
  if (m_pEndingRecord && !m_pEndingRecord->StopDone()) return false;
  m_pEndingRecord.reset();  // no wait left: its library's Stop has returned
  return true;
}

void COrnvisDlg::ContinueRollOver() {
  // The next part loads the library afresh, so it starts only once the last part's library is gone: loaded
  // again while that part's encoder still finishes its file, it would be the same instance, which runs one
  // session per load. The sources' buffers are held meanwhile, however long that takes.
  if (!EndingRecordGone()) return;
  PollDeferredUnload();
  if (IsDeferredSessionEnding()) {
    if (!m_bRollOverWaitSaid) Log("Record: the last part's file is still being written; the next part starts once it is");
    m_bRollOverWaitSaid = true;
    return;
  }
  KillTimer(m_hWnd, TIMER_RECORD_SIZE);
  const std::unique_ptr<BroadcastParameters> block = std::move(m_pRollOverBlock);
  RollOverRecording(*block);
  m_pRecordHandOver.reset();  // unused after a failed roll-over: its sources stop
}

bool COrnvisDlg::RollOverRecording(BroadcastParameters& block) {
  // No record-start handshake here: it would hold the frame sinks back (and freeze the section the running
  // source reads) while the next part starts, and no source is built that needs it.
  RecordHandOver previous = m_pRecordHandOver ? std::move(*m_pRecordHandOver) : RecordHandOver{};
  if (!previous.sources) {
    // Nothing was handed over: the part builds its sources, with the frame sinks held back meanwhile.
    m_feed.m_bRecordActive = false;
    if (!RequestRecordStart(m_feed, m_nRecordStartWaitMs)) {
      ShowError("Cannot init Record mode(2)", 0, true);
      return false;
    }
  }
  auto exists = [](const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
  };
  std::optional<std::string> next = NextRecordPartName(block.szOutputFile, block.szFormatName, kBroadcastPathSize, exists);
  if (!next) {
    m_feed.m_bRecordActive = false;
    FinishRecordStart(m_feed);
    ShowError(std::string("No name is left for the next part of ") + block.szOutputFile, 0, true);
    return false;
  }
  CopyToNarrowField(*next, block.szOutputFile, kBroadcastPathSize);
  ++m_nRecordPart;
  m_feed.m_bRecordActive = true;
  auto record = std::make_unique<CRecord>(&block, std::move(previous));
  if (record->m_bError) {
    if (!record->m_strError.empty()) ShowError(record->m_strError, 0, true);
    record.reset();
    m_feed.m_bRecordActive = false;
    FinishRecordStart(m_feed);
    return false;
  }
  m_pRecord = std::move(record);
  m_bRecording = true;
  SetControlText(IDC_RECORD, GetLangString(IDS_TXT_STOPRECORDBUTTON));
  FinishRecordStart(m_feed);
  SetTimer(m_hWnd, TIMER_RECORD_SIZE, 5000);
  EnableMainMenu(false);
  Log("Record continues in " + *next);
  return true;
}

void COrnvisDlg::SetBroadcastControls(bool broadcasting) {
  if (m_nSourceMode != 0 && m_nSourceMode != 2) return;
  // Nothing to record or to choose without a source (a broadcast may have ended on one that failed meanwhile).
  const bool running = CurrentCapture() != nullptr;
  EnableControl(IDC_RECORD, !broadcasting && running);
  EnableControl(IDC_FRAMERATE_LIST, !broadcasting && running);
  EnableControl(IDC_RESOLUTION_LIST, !broadcasting && running);
}

void COrnvisDlg::EnableServiceCommands() {
  if (m_pMainMenu == nullptr) return;
  const bool running = CurrentCapture() != nullptr;
  for (const ServiceCommand& service : kServiceCommands) {
    // Without a source only a broadcast under way keeps its item: choosing it again is how it stops.
    const bool enable = running || m_nBroadcastState == service.state;
    if (wxMenuItem* item = m_pMainMenu->FindItem(WxMenuId(service.command))) item->Enable(enable);
  }
}

void COrnvisDlg::OnBroadcastService(int command) {
  const ServiceCommand* service = ServiceOfCommand(command);
  if (service == nullptr) return;
  if (m_nBroadcastState != 0 && m_nBroadcastState != service->state) {
    const ServiceCommand* running = ServiceOfState(m_nBroadcastState);
    if (running == nullptr) return;
    OnBroadcastService(running->command);
  }
  if (m_pMainMenu == nullptr) return;
  if (m_pBroadcasting) {
    KillTimer(m_hWnd, TIMER_BROADCAST_START);
    m_feed.m_bBroadcastActive = false;
    m_pBroadcasting.reset();
    CheckMenuItem(command, false);
    m_nBroadcastState = 0;
    SetBroadcastControls(false);
    EnableServiceCommands();
    return;
  }
  if (IsDeferredSessionEnding()) {
    ShowError("The last recording or broadcast is still ending. Try again in a moment.", 0, false);
    return;
  }
  m_nBroadcastState = service->state;
  CTwitchTVParameters dialog(this, MakeSessionContext(), m_pArch->m_Settings, service->dialogIndex,
                             m_pArch->m_Settings.m_strVideoClip, m_pArch->m_Settings.m_strImage);
  if (RunDialog(dialog) != wxID_OK || dialog.m_bRefused || !dialog.m_pParams) {
    m_nBroadcastState = 0;
    return;
  }
  auto broadcasting = std::make_unique<CBroadcasting>(dialog.m_pParams.get());
  if (broadcasting->m_bError) {
    ShowError(broadcasting->m_strError, 0, true);
    m_nBroadcastState = 0;
    return;
  }
  m_pBroadcasting = std::move(broadcasting);
  m_feed.m_bBroadcastActive = true;
  CheckMenuItem(command, true);
  SetTimer(m_hWnd, TIMER_BROADCAST_START, 1000);
  SetBroadcastControls(true);
}

void COrnvisDlg::OnBroadcastStartTimer() {
  if (m_pBroadcasting) m_pBroadcasting->Start();
}

void COrnvisDlg::StopActiveBroadcast() {
  if (const ServiceCommand* running = ServiceOfState(m_nBroadcastState)) OnBroadcastService(running->command);
}

void COrnvisDlg::DeleteRecordAndBroadcast() {
  m_feed.m_bRecordActive = false;
  m_feed.m_bBroadcastActive = false;
  if (m_pRecord) Log("Stop Record");
  m_pRollOverBlock.reset();
  m_pRecordHandOver.reset();
  if (m_pRecord) {
    m_pRecord->BeginStop();
    m_pEndingRecord = std::move(m_pRecord);
  }
  m_pBroadcasting.reset();
  m_bRecording = false;
  m_nBroadcastState = 0;
  WaitForFilesToFinish();
}

void COrnvisDlg::WaitForFilesToFinish() {
  // Leaving now would unload the library under a file still being written and cut it off. The window
  // answers meanwhile; after a bound the user may leave without waiting.
  auto finished = [this] {
    if (!EndingRecordGone()) return false;
    PollDeferredUnload();
    return !IsDeferredSessionEnding();
  };
  if (finished()) return;
  std::string what = CRecordFinish::PendingPath();
  if (what.empty()) what = "the last broadcast";
  Log("Waiting for the last recording's file to be finished: " + what);
  CFinishingDialog dialog(this, what, finished, m_nFinishWayOutAfter);
  if (dialog.Run() == wxID_OK) return;
  // The library's Stop returns within its own bound; only the encoder may still hang in a write.
  m_pEndingRecord.reset();
  CRecordFinish::ReportLeftUnfinished();
}
