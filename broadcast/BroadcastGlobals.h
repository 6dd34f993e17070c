#pragma once
// The library's process-global session state: one parameter block, the callback slots, the session flags
// and the events. One session per load; nothing here is reset except by loading the library afresh.
#include <atomic>
#include <cstdint>

#include "include/BroadcastCallbacks.h"
#include "include/BroadcastParameters.h"
#include "platform/base/Event.h"

// The library's own copy of the host's block (written by InitParameters before Start, read by the threads
// Start creates afterwards).
extern BroadcastParameters g_BroadcastParameters;
extern int g_nWidth;
extern int g_nHeight;
extern int g_nBroadcastChannel;
extern std::atomic<HWND> g_hwndParent;

extern std::atomic<ParentLogCallback> g_CallbackLog;
extern std::atomic<AbnormalEndCallback> g_AbnormalEnd;
extern std::atomic<IndicatorCallback> g_StreamDelayIndicator;
extern std::atomic<IndicatorCallback> g_SetOutputBitrateIndicator;
extern std::atomic<IndicatorCallback> g_NoInputVideoBufferIndicator;
extern std::atomic<IndicatorCallback> g_NoInputAudioBufferIndicator;
extern std::atomic<IndicatorCallback> g_BigCPULoadingIndicator;
extern std::atomic<IndicatorCallback> g_TooManyInputVideoFramesIndicator;

extern std::atomic<bool> g_flagStart;
extern std::atomic<bool> g_flagFinish;
extern std::atomic<bool> g_flagExit;
extern std::atomic<bool> g_flagExitMpegInternal;
extern std::atomic<bool> g_flagExitMpegExternal;
extern std::atomic<bool> g_flagDisableAudio;
extern std::atomic<bool> g_flagMpegRun;
// Set by record Stop once frames are refused: the encode loop takes whatever is still queued, in any
// order the streams allow, and ends when both queues are empty, so the tail of a recording is kept.
extern std::atomic<bool> g_flagDrainInput;
// Makes every blocking FFmpeg I/O call of the encoder give up (the stand-in for terminating the thread).
extern std::atomic<bool> g_flagAbortIo;

// Signalled when the encoder thread has finished (manual reset: record Stop is its one waiter and may
// look more than once).
extern CEvent g_hEventMpeg;
// Signalled when the encoder set-up has run (broadcast mode).
extern CEvent g_hEventMpegReady;

extern std::atomic<std::int64_t> g_nSizeOutputFile;

// Calls the indicator in the slot, if one is registered, with the block's pParent.
void CallIndicator(const std::atomic<IndicatorCallback>& slot, int value);
