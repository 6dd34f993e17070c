/*
 * Runs one broadcast from loading the library to letting it go. The constructor binds the exports,
 * installs the callbacks, builds the video and audio sources and passes the block to the library;
 * Start then opens the way for frames, which the source callbacks forward with a fresh time stamp.
 * The library reports back through static callbacks that find the object through g_pBroadcasting.
 * Their text collects in one gathered log, while delay and bitrate go to globals read by
 * GetStatusText. A failed construction leaves m_bError and m_strError set, and the destructor
 * still cleans up whatever was built.
 */
#include "ornvis/ui/Broadcasting.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "ornvis/ui/GatheredLog.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/StreamHost.h"
#include "ornvis/ui/StreamTexts.h"
#include "ornvis/ui/TimerTable.h"
#include "platform/base/Unicode.h"

std::atomic<CBroadcasting*> g_pBroadcasting{nullptr};
std::atomic<int> g_nStreamQuality{0};
std::atomic<int> g_nOutputBitrate{0};

namespace {

// The library's log lines of a broadcast, handed to the main log in entries of at least 2048 characters.
CGatheredLog& BroadcastLog() {
  // One log serves all sessions, so the constructor clears it to keep an earlier session's lines
  // out.
  static CGatheredLog log(2048);
  return log;
}

// The length is bounded by the field size, so a text that fills its field without a terminator is
// still read within it.
std::string Utf8Of(const WCHAR* text) {
  std::size_t length = 0;
  while (length < kBroadcastTextSize && text[length] != 0) ++length;
  return Utf16ToUtf8(std::u16string(text, length));
}

}  // namespace

CBroadcasting::CBroadcasting(BroadcastParameters* block, std::unique_ptr<ISessionSources> sources)
    : m_pSources(sources ? std::move(sources) : MakeCaptureSources()) {
  // Set before Construct, which logs through it. The block must not be null.
  m_pParent = static_cast<IStreamHost*>(block->pParent);
  BroadcastLog().Clear();
  // Reset so that the status does not show the previous session's figures.
  g_nStreamQuality = 0;
  g_nOutputBitrate = 0;
  if (!Construct(block)) m_bError = true;
}

bool CBroadcasting::Construct(BroadcastParameters* block) {
  if (!m_module.Load(m_strError)) return false;
  // Width and height are replaced together: 2560 x 1440 becomes 2048 x 1536. The caller's block
  // itself is changed, so the sources and InitParameters below see the same size.
  if (block->iWidth > 2048) {
    block->iWidth = 2048;
    block->iHeight = 1536;
  }
  if (!BindExports()) return false;
  // Installed before InitParameters and Start, so that reports made during those calls already
  // have a receiver.
  m_fnSetParentLog(&CBroadcasting::OnParentLog);
  m_fnSetAbnormalEnd(&CBroadcasting::OnAbnormalEnd);
  m_fnSetStreamDelayIndicator(&CBroadcasting::OnStreamDelay);
  m_fnSetOutputBitrateIndicator(&CBroadcasting::OnOutputBitrate);
  m_fnSetBigCPULoadingIndicator(&CBroadcasting::OnBigCPULoading);
  m_fnSetTooManyInputVideoFramesIndicator(&CBroadcasting::OnTooManyInputVideoFrames);

  // Frames may arrive from here on; the frame callbacks drop them until the pointer is published
  // and Start has succeeded.
  if (!m_pSources->StartVideo(this, *block, &CBroadcasting::OnVideoFrame, m_strError)) return false;
  m_bVideoBuilt = true;
  if (!m_pSources->StartAudio(this, *block, &CBroadcasting::OnAudioFrame, m_strError)) {
    // Only the video flag is set at this point, so only the video source is deleted.
    DeleteSources();
    return false;
  }
  m_bAudioBuilt = true;
  if (m_pParent != nullptr) m_pParent->LogFromAnyThread("Broadcast Audio Source: " + Utf8Of(block->wszAudioSource));
  // A failure here leaves both sources built; the destructor deletes them.
  if (!m_module.Bind("IsFinish", m_fnIsFinish)) {
    m_strError = "m_fnIsFinish - fail";
    return false;
  }
  // Published before InitParameters, because LogThroughGathered drops lines while the pointer is
  // null.
  g_pBroadcasting = this;
  m_fnInitParameters(block);
  return true;
}

bool CBroadcasting::BindExports() {
  struct Row {
    const char* name;
    const char* missing;
  };
  // The calls below pick rows by index, so the order here must match theirs. Binding stops at the
  // first missing export, whose text becomes m_strError.
  const Row rows[] = {
      {"InitParameters", "CBroadcasting::CBroadcasting() -m_fnInitParameters - fail"},
      {"WriteVideoFrame", "CBroadcasting::CBroadcasting() - m_fnWriteVideoFrame - fail"},
      {"WriteAudioFrame", "CBroadcasting::CBroadcasting() -m_fnWriteAudioFrame - fail"},
      {"Start", "CBroadcasting::CBroadcasting() - m_fnStart - fail"},
      {"Stop", "CBroadcasting::CBroadcasting() m_fnStop - fail"},
      {"SetParentLog", "CBroadcasting::CBroadcasting - m_fnSetParentLog - fail"},
      {"SetAbnormalEnd", "CBroadcasting::CBroadcasting() -  m_fnSetAbnormalEnd - fail"},
      {"SetStreamDelayIndicator", "CBroadcasting::CBroadcasting() -  m_fnSetStreamDelayIndicator - fail"},
      {"SetOutputBitrateIndicator", "CBroadcasting::CBroadcasting() -  m_fnSetOutputBitrateIndicator - fail"},
      {"SetBigCPULoadingIndicator", "CBroadcasting::CBroadcasting() -  m_fnSetBigCPULoadingIndicator - fail"},
      {"SetTooManyInputVideoFramesIndicator",
       "CBroadcasting::CBroadcasting() -  m_fnSetTooManyInputVideoFramesIndicator - fail"},
  };
  auto fail = [this](const Row& row) {
    m_strError = row.missing;
    return false;
  };
  if (!m_module.Bind(rows[0].name, m_fnInitParameters)) return fail(rows[0]);
  if (!m_module.Bind(rows[1].name, m_fnWriteVideoFrame)) return fail(rows[1]);
  if (!m_module.Bind(rows[2].name, m_fnWriteAudioFrame)) return fail(rows[2]);
  if (!m_module.Bind(rows[3].name, m_fnStart)) return fail(rows[3]);
  if (!m_module.Bind(rows[4].name, m_fnStop)) return fail(rows[4]);
  if (!m_module.Bind(rows[5].name, m_fnSetParentLog)) return fail(rows[5]);
  if (!m_module.Bind(rows[6].name, m_fnSetAbnormalEnd)) return fail(rows[6]);
  if (!m_module.Bind(rows[7].name, m_fnSetStreamDelayIndicator)) return fail(rows[7]);
  if (!m_module.Bind(rows[8].name, m_fnSetOutputBitrateIndicator)) return fail(rows[8]);
  if (!m_module.Bind(rows[9].name, m_fnSetBigCPULoadingIndicator)) return fail(rows[9]);
  if (!m_module.Bind(rows[10].name, m_fnSetTooManyInputVideoFramesIndicator)) return fail(rows[10]);
  return true;
}

// The flags make this repeatable: after a failed Start the destructor calls it again and nothing
// is deleted twice.
void CBroadcasting::DeleteSources() {
  if (m_bAudioBuilt) m_pSources->DeleteAudio();
  if (m_bVideoBuilt) m_pSources->DeleteVideo();
  m_bAudioBuilt = m_bVideoBuilt = false;
}

void CBroadcasting::Start() {
  if (m_bError || m_fnStart == nullptr) return;
  if (m_fnStart()) {
    // From here the frame callbacks pass data on.
    m_bStarted = true;
    return;
  }
  // m_bStarted stays false, so the destructor skips Stop and the IsFinish polling and unloads the
  // module directly.
  m_bError = true;
  DeleteSources();
  m_fnIsFinish = nullptr;
  g_pBroadcasting = nullptr;
}

CBroadcasting::~CBroadcasting() {
  DeleteSources();
  // Stays true for a session that never started, which is then unloaded at once.
  bool finished = true;
  // The flag drops before Stop is called, so a frame callback entering after that returns early.
  if (m_bStarted.exchange(false)) {
    m_fnStop();
    if (m_fnIsFinish != nullptr) {
      finished = m_fnIsFinish();
      // Ten questions with nine pauses between them: at 500 ms the calling thread sleeps up to 4.5
      // seconds.
      for (int ask = 1; ask < 10 && !finished; ++ask) {
        std::this_thread::sleep_for(std::chrono::milliseconds(s_nFinishPollMs));
        finished = m_fnIsFinish();
      }
    }
  }
  // No callback reaches this object once the pointer is null and the running ones have left.
  CBroadcasting* self = this;
  // Clears the pointer only if it names this object; one whose construction failed before
  // publishing leaves another's pointer alone.
  g_pBroadcasting.compare_exchange_strong(self, nullptr);
  WaitForCallbacksToLeave();
  // Taken after the callbacks have left, so their last lines are included.
  if (std::string all = BroadcastLog().Take(); m_pParent != nullptr && !all.empty()) m_pParent->LogFromAnyThread(all);
  if (finished) {
    m_module.Unload();
  } else {
    // Its threads still run: unloading would unmap their code. A new broadcast waits until it has ended.
    if (m_pParent != nullptr) m_pParent->LogFromAnyThread("Broadcast: the library has not finished; kept loaded");
    m_module.Defer(m_fnIsFinish);
  }
}

void CBroadcasting::OnVideoFrame(void* context, double /*sampleTime*/, BYTE* buffer, LONG length) {
  CBroadcasting* broadcasting = g_pBroadcasting.load();
  // The context check drops frames from sources that belong to another broadcast object.
  if (broadcasting == nullptr || broadcasting != context || !broadcasting->m_bStarted) return;
  broadcasting->m_fnWriteVideoFrame(buffer, static_cast<std::uint32_t>(length), SessionTimeStamp());
}

void CBroadcasting::OnAudioFrame(void* context, double /*sampleTime*/, BYTE* buffer, LONG length) {
  CBroadcasting* broadcasting = g_pBroadcasting.load();
  if (broadcasting == nullptr || broadcasting != context || !broadcasting->m_bStarted) return;
  broadcasting->m_fnWriteAudioFrame(buffer, static_cast<std::uint32_t>(length), SessionTimeStamp());
}

void CBroadcasting::LogThroughGathered(const std::string& text) {
  CBroadcasting* broadcasting = g_pBroadcasting.load();
  if (broadcasting == nullptr) return;
  // Append yields text only when an entry is due; otherwise the line just stays gathered.
  if (auto all = BroadcastLog().Append(text); all && broadcasting->m_pParent != nullptr)
    broadcasting->m_pParent->LogFromAnyThread(*all);
}

void CBroadcasting::OnParentLog(void* pParent, const char* text) {
  // Counted before the pointer is read. The destructor nulls the pointer and then waits for the
  // count, so a callback either is waited for or finds null; reading first would leave a gap
  // between the two.
  CCallbackInProgress running;
  if (pParent == nullptr || text == nullptr) return;
  LogThroughGathered(text);
}

void CBroadcasting::OnStreamDelay(void* /*pParent*/, int seconds) {
  CCallbackInProgress running;
  // Late reports are ignored once no broadcast is registered, so they cannot alter the figures.
  if (g_pBroadcasting.load() == nullptr) return;
  LogThroughGathered("Stream delay: " + std::to_string(seconds) + " s");
  g_nStreamQuality = StreamQualityOfDelay(seconds);
}

void CBroadcasting::OnOutputBitrate(void* /*pParent*/, int kbits) {
  CCallbackInProgress running;
  if (g_pBroadcasting.load() == nullptr) return;
  LogThroughGathered("Output bitrate: " + std::to_string(kbits) + " Kb/s");
  g_nOutputBitrate = kbits;
}

void CBroadcasting::OnBigCPULoading(void* /*pParent*/, int percent) {
  CCallbackInProgress running;
  CBroadcasting* broadcasting = g_pBroadcasting.load();
  if (broadcasting == nullptr || broadcasting->m_pParent == nullptr) return;
  // Room enough: 24 characters of text, at most 11 for the number, the percent sign and the
  // terminator make 37.
  char line[64];
  std::snprintf(line, sizeof line, "Broadcast: CPU loading: %i%%", percent);
  // Goes out at once together with the lines gathered before it, which keeps their order.
  broadcasting->m_pParent->LogFromAnyThread(BroadcastLog().AppendAndTake(line));
}

void CBroadcasting::OnAbnormalEnd(void* pParent, const char* text) {
  CCallbackInProgress running;
  CBroadcasting* broadcasting = g_pBroadcasting.load();
  if (pParent == nullptr || broadcasting == nullptr) return;
  IStreamHost* host = broadcasting->m_pParent;
  if (std::string all = BroadcastLog().Take(); host != nullptr && !all.empty()) host->LogFromAnyThread(all);
  // The object is only marked here, not deleted: its destructor waits for running callbacks, and
  // this one is counted, so it would wait for itself.
  broadcasting->m_bError = true;
  // The box goes to the UI thread (never while the log lock is held); timer 7 follows its closing.
  if (host != nullptr) host->ShowErrorThenArmTimer(text != nullptr ? text : "", true, TIMER_BROADCAST_STOP, 1000);
}

void CBroadcasting::OnTooManyInputVideoFrames(void* /*pParent*/, int count) {
  CCallbackInProgress running;
  CBroadcasting* broadcasting = g_pBroadcasting.load();
  if (broadcasting == nullptr || broadcasting->m_pParent == nullptr) return;
  IStreamHost* host = broadcasting->m_pParent;
  host->LogFromAnyThread(BroadcastLog().AppendAndTake("Number of unhandled frames: " + std::to_string(count)));
  host->ShowErrorThenArmTimer(GetLangStringByKey("IDS_TEXT_NORESOURCESFORBROADCASTING"), true, TIMER_BROADCAST_STOP,
                              1000);
}

std::string CBroadcasting::GetStatusText() const {
  if (g_pBroadcasting.load() == nullptr) return "";
  // Covers a failure reported while the broadcast is still registered, as OnAbnormalEnd does.
  if (m_bError) return "error";
  return FormatBroadcastStatus(g_nStreamQuality.load(), g_nOutputBitrate.load());
}
