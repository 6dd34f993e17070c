#include "ornvis/ui/Record.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/GatheredLog.h"
#include "ornvis/ui/RecordFinish.h"
#include "ornvis/ui/StreamHost.h"
#include "ornvis/ui/StreamTexts.h"

std::atomic<CRecord*> g_pRecord{nullptr};

namespace {

// The library's log lines of a recording, handed to the main log in entries of at least 1024 characters.
CGatheredLog& RecordLog() {
  static CGatheredLog log(1024);
  return log;
}

// A backlog of this many bytes of waiting 24-bit frames ends the recording.
constexpr std::uint64_t kMaxBacklogBytes = 0x60000000;

// The library's line that follows the emptying of its intake at the start of its encoder: buffers written
// before it are thrown away, every one written after it is kept.
constexpr char kLibraryTakesFramesLine[] = "Transcode started!";

std::function<void(const std::string&)> HostLog(const BroadcastParameters* block) {
  auto* host = static_cast<IStreamHost*>(block->pParent);
  return [host](const std::string& text) {
    if (host != nullptr) host->LogFromAnyThread(text);
  };
}

constexpr char kStartRefusedText[] = "Broadcast.dll refused to start the recording.";

struct ExportRow {
  const char* name;
  const char* missing;
};

}  // namespace

CRecord::CRecord(BroadcastParameters* block, std::unique_ptr<ISessionSources> sources)
    : m_pSeam(std::make_shared<CRecordSeam>(s_nSeamHoldBytes, HostLog(block))),
      m_bPause(m_pSeam->m_bPaused),
      m_pSources(sources ? std::move(sources) : MakeCaptureSources()) {
  RecordLog().Clear();
  if (!Construct(block)) m_bError = true;
}

CRecord::CRecord(BroadcastParameters* block, RecordHandOver previous)
    : m_pSeam(previous.seam ? previous.seam : std::make_shared<CRecordSeam>(s_nSeamHoldBytes, HostLog(block))),
      m_bPause(m_pSeam->m_bPaused) {
  RecordLog().Clear();
  const bool running = previous.seam && previous.sources;
  if (!running) previous.sources.reset();  // their buffers would go to another seam: built anew
  m_pSources = running ? std::move(previous.sources) : MakeCaptureSources();
  m_bVideoBuilt = m_bAudioBuilt = running;
  if (!Construct(block)) m_bError = true;
}

bool CRecord::Construct(BroadcastParameters* block) {
  if (!m_module.Load(m_strError)) return false;
  m_pParent = static_cast<IStreamHost*>(block->pParent);
  if (block->iWidth > 2048) {
    block->iWidth = 2048;
    block->iHeight = 1536;
  }
  if (!BindExports()) return false;
  m_fnSetParentLog(&CRecord::OnParentLog);
  m_fnSetAbnormalEnd(&CRecord::OnAbnormalEnd);
  m_fnSetBigCPULoadingIndicator(&CRecord::OnBigCPULoading);

  g_pRecord = this;
  if (!StartSources(*block)) {
    g_pRecord = nullptr;
    return false;
  }
  m_hwndParent = block->hwndParent;
  m_fnInitParameters(block);
  m_nFrameWidth = block->iWidth;
  m_nFrameHeight = block->iHeight;
  m_dFrameDuration = block->iFPS != 0 ? 1.0 / block->iFPS : 0.04;
  m_strOutputFile.assign(block->szOutputFile, strnlen(block->szOutputFile, sizeof block->szOutputFile));
  m_idStartingThread = std::this_thread::get_id();
  const bool started = m_fnStart() != 0;
  m_idStartingThread = std::thread::id();
  if (!started) {
    // The library says why through its abnormal end, caught above; one that says nothing still gets a text,
    // or the click would do nothing visible.
    if (m_strError.empty()) m_strError = kStartRefusedText;
    DeleteSources();
    g_pRecord = nullptr;
    return false;
  }
  m_pParams = std::make_unique<BroadcastParameters>(nullptr, nullptr);
  m_pParams->Copy(block);
  m_bStarted = true;
  // From here on the seam writes into this part, once the library has said that it keeps what it is given.
  m_pSeam->Attach(this);
  return true;
}

bool CRecord::StartSources(const BroadcastParameters& block) {
  // Sources handed over by the last part are running already; their buffers go to the seam.
  if (!m_bVideoBuilt) {
    if (!m_pSources->StartVideo(m_pSeam.get(), block, &CRecord::OnVideoFrame, m_strError)) return false;
    m_bVideoBuilt = true;
  }
  if (!m_bAudioBuilt) {
    if (!m_pSources->StartAudio(m_pSeam.get(), block, &CRecord::OnAudioFrame, m_strError)) {
      DeleteSources();
      return false;
    }
    m_bAudioBuilt = true;
  }
  return true;
}

void CRecord::DeleteSources() {
  if (m_bAudioBuilt) m_pSources->DeleteAudio();
  if (m_bVideoBuilt) m_pSources->DeleteVideo();
  m_bAudioBuilt = m_bVideoBuilt = false;
}

RecordHandOver CRecord::HandOver() {
  m_pSeam->Detach();
  RecordHandOver next{m_pSeam, nullptr};
  if (m_bVideoBuilt && m_bAudioBuilt) {
    next.sources = std::move(m_pSources);
    m_bVideoBuilt = m_bAudioBuilt = false;
  }
  return next;
}

bool CRecord::BindExports() {
  const ExportRow rows[] = {
      {"InitParameters", "CRecord::NewRecord:m_fnInitParameters - fail"},
      {"WriteVideoFrame", "CRecord::NewRecord:m_fnWriteVideoFrame - fail"},
      {"WriteAudioFrame", "CRecord::NewRecord:m_fnWriteAudioFrame - fail"},
      {"Start", "CRecord::m_fnStart - fail"},
      {"Stop", "CRecord::Stop - fail"},
      {"ReadSizeOutputFile", "CRecord::m_fnReadSizeOutputFile - fail"},
      {"SetParentLog", "CRecord::m_fnSetParentLog - fail"},
      {"SetAbnormalEnd", "CRecord::m_fnSetAbnormalEnd - fail"},
      {"SetBigCPULoadingIndicator", "CRecord::CBroadcasting() -  m_fnSetBigCPULoadingIndicator - fail"},
  };
  auto fail = [this](const ExportRow& row) {
    m_strError = row.missing;
    return false;
  };
  if (!m_module.Bind(rows[0].name, m_fnInitParameters)) return fail(rows[0]);
  if (!m_module.Bind(rows[1].name, m_fnWriteVideoFrame)) return fail(rows[1]);
  if (!m_module.Bind(rows[2].name, m_fnWriteAudioFrame)) return fail(rows[2]);
  if (!m_module.Bind(rows[3].name, m_fnStart)) return fail(rows[3]);
  if (!m_module.Bind(rows[4].name, m_fnStop)) return fail(rows[4]);
  if (!m_module.Bind(rows[5].name, m_fnReadSizeOutputFile)) return fail(rows[5]);
  if (!m_module.Bind(rows[6].name, m_fnSetParentLog)) return fail(rows[6]);
  if (!m_module.Bind(rows[7].name, m_fnSetAbnormalEnd)) return fail(rows[7]);
  if (!m_module.Bind(rows[8].name, m_fnSetBigCPULoadingIndicator)) return fail(rows[8]);
  return true;
}

void CRecord::BeginFinishLocked() {
  m_bStopping = true;
  std::lock_guard<std::mutex> lock(m_runFailureLock);
  CRecordFinish::Begin(m_pParent, m_strOutputFile, m_strRunFailure);
}

void CRecord::RunLibraryStop() {
  m_fnStop();
  // The library finishes the file meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(s_nStopWaitMs));
  m_bStopDone = true;
}

void CRecord::BeginStop() {
  if (m_bStopBegun) return;
  m_bStopBegun = true;
  // The sources go first: their graphs stop, so no frame callback runs during or after Stop. Then what the
  // seam still holds for this part is written, before the library is told to finish the file.
  DeleteSources();
  m_pSeam->Finish(this, kFinishHeldWaitMs);
  std::lock_guard<std::mutex> lock(m_stopLock);
  if (!m_bStarted.exchange(false)) {
    m_bStopDone = true;
    return;
  }
  m_bStoppedHere = true;
  BeginFinishLocked();
  try {
    m_stopper = std::thread([this] { RunLibraryStop(); });
  } catch (const std::system_error&) {
    RunLibraryStop();
  }
}

CRecord::~CRecord() {
  BeginStop();
  if (m_stopper.joinable()) m_stopper.join();
  if (m_bStoppedHere && m_pParent != nullptr) {
    char line[640];
    std::snprintf(line, sizeof line, "Record: %llu pictures and %.3f s of sound written to %s",
                  static_cast<unsigned long long>(m_nFramesAccepted.load()),
                  static_cast<double>(m_nSoundBytes.load()) / (44100.0 * 4), m_strOutputFile.c_str());
    m_pParent->LogFromAnyThread(line);
  }
  m_pParams.reset();
  // What the library still says of the file reaches the main log without this object, which is going.
  const bool finishing = m_bStopping.load();
  if (finishing) {
    m_fnSetParentLog(&CRecordFinish::OnParentLog);
    m_fnSetAbnormalEnd(&CRecordFinish::OnAbnormalEnd);
    m_fnSetBigCPULoadingIndicator(nullptr);
  }
  // Callbacks test g_pRecord first: once it is null and none runs, nothing reaches this object.
  CRecord* self = this;
  g_pRecord.compare_exchange_strong(self, nullptr);
  WaitForCallbacksToLeave();
  FlushLog();
  // A library that has not finished its file keeps its code mapped until it has; its outcome is told then.
  IsFinishProc isFinish = nullptr;
  if (m_module.IsLoaded() && m_module.Bind("IsFinish", isFinish) && !isFinish()) {
    m_module.Defer(isFinish, finishing ? std::function<void()>(&CRecordFinish::Report) : std::function<void()>());
  } else {
    if (finishing) CRecordFinish::Report();
    m_module.Unload();
  }
}

void CRecord::FlushLog() {
  const std::string all = RecordLog().Take();
  if (m_pParent != nullptr && !all.empty()) m_pParent->LogFromAnyThread(all);
}

void CRecord::OnVideoFrame(void* context, double /*sampleTime*/, BYTE* buffer, LONG length) {
  // Stamped as it arrives: a buffer held over a seam keeps the time it was offered at.
  static_cast<CRecordSeam*>(context)->Offer(SeamStream::Video, buffer, length, SessionTimeStamp());
}

void CRecord::OnAudioFrame(void* context, double /*sampleTime*/, BYTE* buffer, LONG length) {
  static_cast<CRecordSeam*>(context)->Offer(SeamStream::Audio, buffer, length, SessionTimeStamp());
}

bool CRecord::WriteBuffer(SeamStream stream, BYTE* data, LONG length, std::int64_t stamp) {
  if (!m_bStarted) return false;
  if (stream == SeamStream::Audio) {
    m_fnWriteAudioFrame(data, static_cast<std::uint32_t>(length), stamp);
    m_nSoundBytes.fetch_add(static_cast<std::uint64_t>(length), std::memory_order_relaxed);
    return true;
  }
  m_nFramesOffered.fetch_add(1, std::memory_order_relaxed);
  return SendVideoFrame(data, length, stamp);
}

bool CRecord::SendVideoFrame(BYTE* buffer, LONG length, std::int64_t stamp) {
  const int waiting = m_fnWriteVideoFrame(buffer, static_cast<std::uint32_t>(length), stamp);
  m_nQueueLength = waiting;
  if (waiting == -1) {
    StopFromFeeder("Incorrect size of frame for record", 0);
    return false;
  }
  const std::uint64_t backlog = std::uint64_t(m_nFrameHeight) * std::uint64_t(m_nFrameWidth) *
                                std::uint64_t(waiting > 0 ? waiting : 0) * 3;
  if (backlog >= kMaxBacklogBytes) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "Not enough PC resources for this video recording.\nNot recorded blocks: %i\nFor continue reduce "
                  "the parameters of your video: frame rate and/or resolution.",
                  waiting);
    StopFromFeeder(text, 2);
    return false;
  }
  m_nFramesAccepted.fetch_add(1, std::memory_order_relaxed);
  m_dDuration = m_dDuration.load() + m_dFrameDuration;
  return true;
}

void CRecord::StopFromFeeder(const std::string& text, WPARAM code) {
  std::lock_guard<std::mutex> lock(m_stopLock);
  if (!m_bStarted.exchange(false)) return;
  BeginFinishLocked();
  m_fnStop();
  m_strError = text;
  m_bError = true;
  PostMessage(m_hwndParent, WM_RECORD_STOPPED, code, 0);
}

void CRecord::OnParentLog(void* pParent, const char* text) {
  CCallbackInProgress running;
  CRecord* record = g_pRecord.load();
  if (pParent == nullptr || record == nullptr || text == nullptr) return;
  if (std::strcmp(text, kLibraryTakesFramesLine) == 0) record->m_pSeam->Ready();
  if (auto all = RecordLog().Append(text); all && record->m_pParent != nullptr)
    record->m_pParent->LogFromAnyThread(*all);
}

void CRecord::OnAbnormalEnd(void* pParent, const char* text) {
  CCallbackInProgress running;
  CRecord* record = g_pRecord.load();
  if (pParent == nullptr || record == nullptr || record->m_pParent == nullptr) return;
  if (std::string all = RecordLog().Take(); !all.empty()) record->m_pParent->LogFromAnyThread(all);
  if (record->m_bStopping.load()) {
    // The recording is ending already: this is what became of its file, said once it is known.
    CRecordFinish::Fail(text != nullptr ? text : "");
    return;
  }
  if (record->m_idStartingThread.load() == std::this_thread::get_id()) {
    // A refused start: its caller shows the reason, and there is no recording for a timer to stop.
    record->m_strError = text != nullptr ? text : "";
    return;
  }
  {
    // The session has failed: the outcome of its file says so when the recording stops.
    std::lock_guard<std::mutex> lock(record->m_runFailureLock);
    if (!record->m_strRunFailure.empty()) record->m_strRunFailure += '\n';
    record->m_strRunFailure += text != nullptr ? text : "";
  }
  // The box goes to the UI thread; timer 5 follows its closing and stops the recording.
  record->m_pParent->ShowErrorThenArmTimer(text != nullptr ? text : "", true, TIMER_RECORD_ABNORMAL_END, 1000);
}

void CRecord::OnBigCPULoading(void* pParent, int percent) {
  CCallbackInProgress running;
  CRecord* record = g_pRecord.load();
  if (pParent == nullptr || record == nullptr || record->m_pParent == nullptr) return;
  char line[64];
  std::snprintf(line, sizeof line, "Record: CPU loading: %i%%", percent);
  record->m_pParent->LogFromAnyThread(RecordLog().AppendAndTake(line));
}

std::int64_t CRecord::OutputFileSize() {
  return m_bStarted && m_fnReadSizeOutputFile != nullptr ? m_fnReadSizeOutputFile() : -1;
}

std::string CRecord::GetStatusText() {
  const std::int64_t size = m_fnReadSizeOutputFile != nullptr ? m_fnReadSizeOutputFile() : 0;
  return FormatRecordStatus(m_dDuration.load(), size, m_nQueueLength.load());
}
