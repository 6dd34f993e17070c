// A stand-in for the streaming library, loaded by the recorder and the broadcaster under the library's own
// file name. What it answers is set through the environment (read at each call) and through FakeFire, which
// makes it call the host's callbacks from whatever thread the test uses.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "include/BroadcastCallbacks.h"
#include "include/BroadcastParameters.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ParentLogCallback g_log = nullptr;
AbnormalEndCallback g_abnormal = nullptr;
IndicatorCallback g_delay = nullptr, g_bitrate = nullptr, g_cpu = nullptr, g_tooMany = nullptr;
void* g_parent = nullptr;
std::atomic<int> g_videoFrames{0}, g_audioFrames{0}, g_finishAsks{0};

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atol(text) : fallback;
}

}  // namespace

FAKE_EXPORT int InitParameters(const BroadcastParameters* block) {
  g_parent = block->pParent;
  return 1;
}
FAKE_EXPORT int Start() {
  if (const char* text = std::getenv("FAKE_START_ABNORMAL"); text != nullptr && g_abnormal != nullptr)
    g_abnormal(g_parent, text);
  const int started = static_cast<int>(EnvNumber("FAKE_START", 1));
  // As the real library does once its encoder has emptied its intake: from this line on it keeps every frame.
  if (started != 0 && g_log != nullptr) g_log(g_parent, "Transcode started!");
  return started;
}
FAKE_EXPORT int Stop() {
  // FAKE_STOP_MS: how long Stop takes, as a record Stop does while the encoder finishes the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(EnvNumber("FAKE_STOP_MS", 0)));
  return 1;
}
FAKE_EXPORT bool IsFinish() {
  // FAKE_FINISH_AT: the ask (1-based) from which the answer is true; 0 never.
  const long at = EnvNumber("FAKE_FINISH_AT", 1);
  const int ask = ++g_finishAsks;
  return at != 0 && ask >= at;
}
FAKE_EXPORT int WriteVideoFrame(const std::uint8_t*, std::uint32_t, std::int64_t) {
  ++g_videoFrames;
  return static_cast<int>(EnvNumber("FAKE_VIDEO_RESULT", 0));
}
FAKE_EXPORT int WriteAudioFrame(const std::uint8_t*, std::uint32_t, std::int64_t) {
  ++g_audioFrames;
  return 0;
}
FAKE_EXPORT std::int64_t ReadSizeOutputFile() { return EnvNumber("FAKE_SIZE", 0); }
FAKE_EXPORT ParentLogCallback SetParentLog(ParentLogCallback callback) { return g_log = callback; }
FAKE_EXPORT AbnormalEndCallback SetAbnormalEnd(AbnormalEndCallback callback) { return g_abnormal = callback; }
FAKE_EXPORT IndicatorCallback SetStreamDelayIndicator(IndicatorCallback callback) { return g_delay = callback; }
FAKE_EXPORT IndicatorCallback SetOutputBitrateIndicator(IndicatorCallback callback) { return g_bitrate = callback; }
FAKE_EXPORT IndicatorCallback SetBigCPULoadingIndicator(IndicatorCallback callback) { return g_cpu = callback; }
FAKE_EXPORT IndicatorCallback SetTooManyInputVideoFramesIndicator(IndicatorCallback callback) {
  return g_tooMany = callback;
}

// The test's side: kind 0 log (text), 1 abnormal end (text), 2 delay, 3 bitrate, 4 CPU, 5 too many frames.
FAKE_EXPORT void FakeFire(int kind, int value, const char* text) {
  switch (kind) {
    case 0: if (g_log) g_log(g_parent, text); break;
    case 1: if (g_abnormal) g_abnormal(g_parent, text); break;
    case 2: if (g_delay) g_delay(g_parent, value); break;
    case 3: if (g_bitrate) g_bitrate(g_parent, value); break;
    case 4: if (g_cpu) g_cpu(g_parent, value); break;
    case 5: if (g_tooMany) g_tooMany(g_parent, value); break;
  }
}
FAKE_EXPORT int FakeVideoFrames() { return g_videoFrames; }
FAKE_EXPORT int FakeAudioFrames() { return g_audioFrames; }
