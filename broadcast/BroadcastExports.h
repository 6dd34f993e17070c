#pragma once
// The library's flat interface: undecorated C names, the only symbols the shared object makes visible.
#include <cstdint>

#include "include/BroadcastCallbacks.h"
#include "include/BroadcastParameters.h"

#define BROADCAST_API extern "C" __attribute__((visibility("default")))

BROADCAST_API int InitParameters(const BroadcastParameters* parameters);
BROADCAST_API int Start();
BROADCAST_API int Stop();
BROADCAST_API bool IsFinish();
BROADCAST_API int WriteVideoFrame(const std::uint8_t* data, std::uint32_t length, std::int64_t time);
BROADCAST_API int WriteAudioFrame(const std::uint8_t* data, std::uint32_t length, std::int64_t time);
BROADCAST_API std::int64_t ReadSizeOutputFile();
BROADCAST_API ParentLogCallback SetParentLog(ParentLogCallback callback);
BROADCAST_API AbnormalEndCallback SetAbnormalEnd(AbnormalEndCallback callback);
BROADCAST_API IndicatorCallback SetStreamDelayIndicator(IndicatorCallback callback);
BROADCAST_API IndicatorCallback SetOutputBitrateIndicator(IndicatorCallback callback);
BROADCAST_API IndicatorCallback SetNoInputVideoBufferIndicator(IndicatorCallback callback);
BROADCAST_API IndicatorCallback SetNoInputAudioBufferIndicator(IndicatorCallback callback);
BROADCAST_API IndicatorCallback SetBigCPULoadingIndicator(IndicatorCallback callback);
BROADCAST_API IndicatorCallback SetTooManyInputVideoFramesIndicator(IndicatorCallback callback);
// Kept for hosts that look the entry point up; does nothing and answers TRUE.
BROADCAST_API int DllMain(void* module, std::uint32_t reason, void* reserved);
