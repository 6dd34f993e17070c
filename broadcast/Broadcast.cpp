// The library's exported session control: Start, Stop, IsFinish, the callback slots and the record thread.
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "broadcast/Bitrate.h"
#include "broadcast/BroadcastExports.h"
#include "broadcast/BroadcastGlobals.h"
#include "broadcast/InitMpeg.h"
#include "broadcast/IntakeQueues.h"
#include "broadcast/BroadcastSession.h"
#include "broadcast/MessageRoute.h"
#include "broadcast/Pipeline.h"
#include "broadcast/RtmpLibrary.h"
#include "broadcast/RtmpSender.h"
#include "broadcast/Session.h"
#include "broadcast/Transcode.h"
#include "broadcast/UnloadHook.h"
#include "broadcast/VersionLine.h"

namespace {
constexpr char kRestartText[] = "Error: Try to restart with the parameters from the last session.";
// How long a record Stop waits for the file to be finished before it leaves that to the encoder thread.
constexpr DWORD kStopWaitMs = 10000;
// How long an unload waits for an encoder told to give up before it leaves it to the process's end.
constexpr int kAbortWaitMs = 5000;

std::mutex g_threadMutex;  // guards g_hThreadMpeg against IsFinish, Stop and unload

// The session's thread. At the process's exit the static objects go before the unload hook runs, and the
// host may leave without waiting for a file that cannot be written: a thread still running (or ended and not
// yet joined) is let go then, instead of ending the process with std::terminate.
struct SessionThread : std::thread {
  using std::thread::operator=;
  ~SessionThread() {
    if (joinable()) detach();
  }
};
SessionThread g_hThreadMpeg;

// Who ends a record session's log ("Record closing", then no more lines): Stop when the encoder finished
// within its wait, else the encoder thread once it has, so that what the encoder says after Stop has
// returned, its outcome above all, still reaches the host.
std::mutex g_closeMutex;  // the two flags below
bool g_bEncoderEnded = false;
bool g_bStopGaveUp = false;

void CloseRecordSession() {
  avformat_network_deinit();
  LogParent("Record closing");
  g_flagStart = false;
}

void ThreadMpegRecord() {
  try {
    LogParent("!!!!!!!!!ThreadMpegRecord started!!!!!!!!!!");
    // A fatal error before the thread ran leaves nothing to encode. A Stop that came first is no error: the
    // loop then writes what was queued and closes the file as usual.
    if (g_flagExit.load() && !g_flagDrainInput.load()) {
      StopBroadcast("No init");
      FreePipeline();
    } else {
      Transcode();
      g_flagExit = true;
    }
  } catch (...) {
    // Nothing may leave the thread: the host only learns of the end through IsFinish.
    g_flagExit = true;
    FreePipeline();
    StopBroadcast("Error in Broadcast: the encoder stopped unexpectedly.");
  }
  bool closeHere = false;
  {
    std::lock_guard<std::mutex> lock(g_closeMutex);
    g_bEncoderEnded = true;
    closeHere = g_bStopGaveUp;
  }
  if (closeHere) CloseRecordSession();
  g_hEventMpeg.Set();
  g_flagFinish = true;
}

int StartRecord() {
  // A Start while this load's session still runs would rebuild the pipeline under its encoder thread. The
  // refusal goes to the box, not to the abnormal end, which would end the session that runs.
  if (SessionThreadStarted()) {
    BroadcastMessageBox(kRestartText);
    return 0;
  }
  g_flagFinish = false;
  g_nSizeOutputFile = 0;
  LogVersionLine("Record mode");
  if (g_flagExit.load()) {
    BroadcastMessageBox(kRestartText);
    g_flagFinish = true;
    return 0;
  }
  // The refusals below go through the abnormal end: the host hears them inside Start, as the reason.
  if (InitMpeg() < 0) {
    g_flagFinish = true;
    return 0;
  }
  g_hEventMpeg.Reset();
  std::lock_guard<std::mutex> lock(g_threadMutex);
  try {
    g_hThreadMpeg = std::thread(ThreadMpegRecord);
  } catch (...) {
    g_flagExit = true;
    g_flagFinish = true;
    FreePipeline();
    StopBroadcast("Error in Broadcast: the encoder thread could not be started.");
    return 0;
  }
  return 1;
}

// Broadcast start: the session thread connects, starts the encoder and sends; the host learns the end
// through IsFinish.
int StartBroadcast() {
  if (SessionThreadStarted()) {
    StopBroadcast(kRestartText);
    return 0;
  }
  g_flagFinish = false;
  LogVersionLine("Broadcast mode");
  if (g_flagExit.load()) {
    StopBroadcast(kRestartText);
    g_flagFinish = true;
    return 0;
  }
  if (g_nWidth == 0 || g_nHeight == 0) {
    // No block was ever accepted: there is nothing to broadcast.
    g_flagExit = true;
    StopBroadcast("Incoming parameters are incomplete");
    g_flagFinish = true;
    return 0;
  }
  g_RtmpLoadError.clear();
  if (!g_RtmpLibrary.Load("librtmp.dll", &g_RtmpLoadError) && g_RtmpLoadError.empty()) g_RtmpLoadError = "not found";
  g_Bitrate.CheckCpu();
  CallIndicator(g_SetOutputBitrateIndicator, 0);
  std::lock_guard<std::mutex> lock(g_threadMutex);
  try {
    g_hThreadMpeg = std::thread(ThreadRTMP);
  } catch (...) {
    g_flagExit = true;
    g_flagFinish = true;
    return 0;
  }
  return 1;
}

// Record Stop: frames are refused at once, the loop drains what is queued, then the encoder thread itself
// closes the file. It is never cut short: a file without its trailer cannot be played. When the encoder
// needs longer than the wait, Stop returns and the host learns the end through IsFinish, keeping the library
// loaded until then; the encoder's lines, its outcome among them, go on reaching the host meanwhile.
// True when no encoder runs any more.
bool StopRecord() {
  g_flagDrainInput = true;  // first: the thread must see a Stop, not a fatal error, in g_flagExit
  g_flagExit = true;
  if (!SessionThreadStarted()) return true;  // Stop before Start, or after a refused Start
  if (g_hEventMpeg.Wait(kStopWaitMs) != WAIT_OBJECT_0) {
    std::lock_guard<std::mutex> lock(g_closeMutex);
    if (!g_bEncoderEnded) {
      g_bStopGaveUp = true;
      LogParent("Record: the encoder is still finishing the file; it is complete once the library reports its end.");
      return false;
    }
  }
  JoinSessionThread(true);
  return true;
}
}  // namespace

bool SessionThreadStarted() {
  std::lock_guard<std::mutex> lock(g_threadMutex);
  return g_hThreadMpeg.joinable();
}

void JoinSessionThread(bool wait) {
  std::lock_guard<std::mutex> lock(g_threadMutex);
  if (!g_hThreadMpeg.joinable()) return;
  if (!wait && !g_flagFinish.load()) return;
  g_hThreadMpeg.join();
}

bool AbortSession() {
  // Only an unload that does not wait for IsFinish gets here with an encoder still running (a host that
  // leaves while its file is still written, at the latest at the process's end): every blocking I/O call is
  // asked to give up. Nothing is shown from here: the host says what became of its file.
  g_flagExit = true;
  g_flagExitMpegInternal = true;
  g_flagAbortIo = true;
  const auto latest = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAbortWaitMs);
  while (SessionThreadStarted() && !g_flagFinish.load() && std::chrono::steady_clock::now() < latest)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!g_flagFinish.load()) {
    // A write that never returns (a hung network folder, a removed disk) cannot be waited for: the thread
    // is left to the end of the process, with everything it still uses.
    std::lock_guard<std::mutex> lock(g_threadMutex);
    if (g_hThreadMpeg.joinable()) {
      g_hThreadMpeg.detach();
      return false;
    }
  }
  JoinSessionThread(true);
  ClearVideoAudioBufferLock();
  return true;
}

BROADCAST_API int Start() {
  ArmExitHook();
  g_flagStart = true;
  return g_BroadcastParameters.nMode == MODE_RECORD ? StartRecord() : StartBroadcast();
}

BROADCAST_API int Stop() {
  LogParent("Stop started");
  if (g_BroadcastParameters.nMode != MODE_RECORD) {
    g_flagStopRequested = true;
    g_flagExit = true;
    LogParent("Parent request on closing  Broadcast.");
    return 0;
  }
  // What is still queued belongs to the file while the encoder runs on: it empties the queues itself, and
  // it ends the session's log once it has finished.
  if (StopRecord()) {
    ClearVideoAudioBufferLock();
    CloseRecordSession();
  }
  return 0;
}

BROADCAST_API bool IsFinish() {
  if (!g_flagFinish.load()) return false;
  // True only once no thread of the session is left, so the host may unload the library right after.
  JoinSessionThread(true);
  return true;
}

BROADCAST_API std::int64_t ReadSizeOutputFile() { return g_nSizeOutputFile.load(); }

BROADCAST_API ParentLogCallback SetParentLog(ParentLogCallback callback) {
  g_CallbackLog = callback;
  return callback;
}

BROADCAST_API AbnormalEndCallback SetAbnormalEnd(AbnormalEndCallback callback) {
  g_AbnormalEnd = callback;
  return callback;
}

#define BROADCAST_INDICATOR_SETTER(name, slot)                 \
  BROADCAST_API IndicatorCallback name(IndicatorCallback cb) { \
    slot = cb;                                                 \
    return cb;                                                 \
  }
BROADCAST_INDICATOR_SETTER(SetStreamDelayIndicator, g_StreamDelayIndicator)
BROADCAST_INDICATOR_SETTER(SetOutputBitrateIndicator, g_SetOutputBitrateIndicator)
BROADCAST_INDICATOR_SETTER(SetNoInputVideoBufferIndicator, g_NoInputVideoBufferIndicator)
BROADCAST_INDICATOR_SETTER(SetNoInputAudioBufferIndicator, g_NoInputAudioBufferIndicator)
BROADCAST_INDICATOR_SETTER(SetBigCPULoadingIndicator, g_BigCPULoadingIndicator)
BROADCAST_INDICATOR_SETTER(SetTooManyInputVideoFramesIndicator, g_TooManyInputVideoFramesIndicator)
#undef BROADCAST_INDICATOR_SETTER
