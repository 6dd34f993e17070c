#include "platform/base/ProcessExit.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<bool> g_exiting{false};

void MarkExiting() { g_exiting = true; }

// Registered when the platform library is loaded, before any plug-in: exit handlers run in reverse order,
// so the mark is set after every later-registered static destructor and before the libraries' unload
// hooks, which run last.
__attribute__((constructor)) void RegisterExitMark() { std::atexit(MarkExiting); }
}  // namespace

bool ProcessIsExiting() { return g_exiting; }
