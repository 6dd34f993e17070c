/*
 * Formats messages into fixed stack buffers and hands them to the host's callbacks, or to stderr
 * when no callback is set.
 */
#include "broadcast/MessageRoute.h"

#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavutil/error.h>
}

#include "broadcast/BroadcastGlobals.h"

namespace {
constexpr int kAvLogBufferSize = 1040;
}

void BroadcastMessageBox(const char* text) {
  std::fprintf(stderr, "Broadcast: %s\n", text);
  std::fflush(stderr);
}

void LogParent(const char* text) {
  // Loaded once into a local, so that a callback cleared meanwhile by another thread cannot turn
  // null between test and call.
  if (ParentLogCallback callback = g_CallbackLog.load()) {
    if (g_flagStart.load()) callback(g_BroadcastParameters.pParent, text);
    return;
  }
  BroadcastMessageBox(text);
}

std::atomic<int> g_nAbnormalEnds{0};

void StopBroadcast(const char* text) {
  // Counted before the callback runs, so code it calls already sees the new number.
  ++g_nAbnormalEnds;
  if (AbnormalEndCallback callback = g_AbnormalEnd.load()) {
    callback(g_BroadcastParameters.pParent, text);
    return;
  }
  BroadcastMessageBox(text);
}

void AvLogMy(void* /*context*/, int /*level*/, const char* format, ...) {
  char buffer[kAvLogBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  LogParent(buffer);
}

std::string ErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}
