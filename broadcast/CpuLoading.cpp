/*
 * Derives the machine's load from the difference to the previously stored system times, unless a
 * replacement source is set.
 */
#include "broadcast/CpuLoading.h"

#include <atomic>

namespace {
CpuTimes g_previousTimes{0, 0, 0};
}

int GetCpuLoading() {
  CpuTimes now{};
  // A failed read keeps the old baseline, so the next good reading spans both intervals.
  if (!GetSystemTimes(&now.idle, &now.kernel, &now.user)) return -1;
  const int load = CpuLoadBetween(g_previousTimes, now);
  g_previousTimes = now;
  return load;
}

namespace {
std::atomic<CpuLoadingSource> g_cpuLoadingSource{nullptr};
}

void SetCpuLoadingSource(CpuLoadingSource source) { g_cpuLoadingSource = source; }

int ReadCpuLoading() {
  const CpuLoadingSource source = g_cpuLoadingSource.load();
  return source != nullptr ? source() : GetCpuLoading();
}
