/*
 * Registers a single exit handler, however many callers ask, which sets the flag that
 * ProcessIsExiting reads.
 */
#include "platform/base/ProcessExit.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {
std::atomic<bool> g_exiting{false};
std::once_flag g_watching;

void MarkExiting() { g_exiting = true; }
}  // namespace

void WatchProcessExit() {
  std::call_once(g_watching, [] { std::atexit(MarkExiting); });
}

bool ProcessIsExiting() { return g_exiting; }
