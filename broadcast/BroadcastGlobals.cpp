/*
 * Defines the one set of objects that the host's calls, the session thread and the encoder thread
 * share. The flags, callback slots and file size are atomics because they change while those
 * threads run.
 */
#include "broadcast/BroadcastGlobals.h"

BroadcastParameters g_BroadcastParameters(nullptr, nullptr);
int g_nWidth = 0;
int g_nHeight = 0;
int g_nBroadcastChannel = 0;
std::atomic<HWND> g_hwndParent{nullptr};

std::atomic<ParentLogCallback> g_CallbackLog{nullptr};
std::atomic<AbnormalEndCallback> g_AbnormalEnd{nullptr};
std::atomic<IndicatorCallback> g_StreamDelayIndicator{nullptr};
std::atomic<IndicatorCallback> g_SetOutputBitrateIndicator{nullptr};
std::atomic<IndicatorCallback> g_NoInputVideoBufferIndicator{nullptr};
std::atomic<IndicatorCallback> g_NoInputAudioBufferIndicator{nullptr};
std::atomic<IndicatorCallback> g_BigCPULoadingIndicator{nullptr};
std::atomic<IndicatorCallback> g_TooManyInputVideoFramesIndicator{nullptr};

std::atomic<bool> g_flagStart{false};
std::atomic<bool> g_flagFinish{false};
std::atomic<bool> g_flagExit{false};
std::atomic<bool> g_flagExitMpegInternal{false};
std::atomic<bool> g_flagExitMpegExternal{false};
std::atomic<bool> g_flagDisableAudio{true};
std::atomic<bool> g_flagMpegRun{true};
std::atomic<bool> g_flagDrainInput{false};
std::atomic<bool> g_flagAbortIo{false};

// Stays set until Reset, so a Stop that starts waiting after the encoder's end still sees it.
CEvent g_hEventMpeg(true, false);
CEvent g_hEventMpegReady(false, false);

std::atomic<std::int64_t> g_nSizeOutputFile{0};

void CallIndicator(const std::atomic<IndicatorCallback>& slot, int value) {
  // A single load serves both the test and the call: a host that clears the slot in between cannot
  // turn this into a call through null.
  if (IndicatorCallback callback = slot.load()) callback(g_BroadcastParameters.pParent, value);
}
