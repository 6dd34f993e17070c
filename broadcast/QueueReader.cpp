#include "broadcast/QueueReader.h"

#include <chrono>
#include <mutex>

extern "C" {
#include <libavutil/mem.h>
}

#include "broadcast/BroadcastGlobals.h"
#include "broadcast/IntakeQueues.h"

namespace {
std::int64_t NowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void CQueueReader::ReportNoInput(bool video) {
  std::atomic<IndicatorCallback>& slot = video ? g_NoInputVideoBufferIndicator : g_NoInputAudioBufferIndicator;
  std::int64_t& last = video ? m_nLastNoVideo : m_nLastNoAudio;
  const std::int64_t now = NowMicroseconds();
  // The difference of the low 32 bits of the two times, as the indicator has always been fed.
  const int value = last == 0 ? 0 : static_cast<int>(static_cast<std::uint32_t>(now - last) / 1000);
  last = now;
  CallIndicator(slot, value);
}

// Steps that decide whether anything may be read now; called with LockVideo held.
bool CQueueReader::CanRead(bool video) {
  const bool draining = g_flagDrainInput.load();
  const bool audioOn = !g_flagDisableAudio.load();
  // Once frames are refused, a queue left empty for good must not hold the other one back.
  if ((video || !draining) && VideoBuf.empty()) {
    if (audioOn && !g_flagFirstReadBuffer && m_bAudioRead) ReportNoInput(true);
    return false;
  }
  const int limit = g_BroadcastParameters.iMaxInputVideoFrames;
  if (VideoBuf.size() > static_cast<std::size_t>(limit) && g_TooManyInputVideoFramesIndicator.load() != nullptr) {
    g_flagExitMpegInternal = true;
    g_flagExit = true;
    CallIndicator(g_TooManyInputVideoFramesIndicator, static_cast<int>(VideoBuf.size()));
    return false;
  }
  // Without the indicator the backlog is the host's to watch (it sees the counts): reading goes on.
  if (!audioOn) return true;
  if ((!video || !draining) && AudioBuf.empty()) {
    if (!g_flagFirstReadBuffer && !m_bVideoRead) ReportNoInput(false);
    return false;
  }
  return !g_flagFirstReadBuffer || Align(draining);
}

// The first alignment: sound delayed by fAudioDelay against the pictures' stamps.
bool CQueueReader::Align(bool draining) {
  const std::size_t fps = static_cast<std::size_t>(g_BroadcastParameters.iFPS);
  if (!draining && VideoBuf.size() <= fps && AudioBuf.size() <= 1) return false;
  if (AudioBuf.empty() || VideoBuf.empty()) return false;
  const std::int64_t delay = static_cast<std::int64_t>(g_BroadcastParameters.fAudioDelay * 10000000.0);
  std::int64_t first = AudioBuf.front().time;
  while (first - delay < 0) {
    av_free(AudioBuf.front().data);
    AudioBuf.pop_front();
    if (AudioBuf.empty()) return false;
    first = AudioBuf.front().time;
  }
  while (!VideoBuf.empty() && VideoBuf.front().time < first - delay) {
    ReleaseIntakeBuffer(VideoBuf.front().data, VideoBuf.front().size);
    VideoBuf.pop_front();
  }
  if (VideoBuf.empty()) return false;
  g_flagFirstReadBuffer = false;
  return true;
}

bool CQueueReader::ReadLocked(bool video, QueuedEntry* entry) {
  if (!CanRead(video)) return false;
  if (video) {
    if (VideoBuf.empty()) return false;
    const VIDEOSTRUCT front = VideoBuf.front();
    VideoBuf.pop_front();
    *entry = {front.data, front.size, m_nFrameNumber++};
  } else {
    if (AudioBuf.empty()) return false;
    const AUDIOSTRUCT front = AudioBuf.front();
    AudioBuf.pop_front();
    *entry = {front.data, front.size, 0};
  }
  return true;
}

bool CQueueReader::Read(bool video, QueuedEntry* entry) {
  bool taken;
  {
    std::lock_guard<std::mutex> lock(LockVideo);
    taken = ReadLocked(video, entry);
    m_nAppendedSeen = g_nAppendedEntries;
  }
  (video ? m_bVideoRead : m_bAudioRead) = taken;
  return taken;
}

void CQueueReader::WaitForInput(std::chrono::milliseconds limit) {
  // Counted rather than merely signalled: a frame queued between the Read and this wait is not missed.
  std::unique_lock<std::mutex> lock(LockVideo);
  g_QueueAppended.wait_for(lock, limit, [this] { return g_nAppendedEntries != m_nAppendedSeen; });
}
