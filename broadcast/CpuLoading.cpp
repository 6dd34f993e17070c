#include "broadcast/CpuLoading.h"

#include <atomic>

namespace {
CpuTimes g_previousTimes{0, 0, 0};
}

int CpuLoadBetween(const CpuTimes& previous, const CpuTimes& now) {
  // Kernel time includes idle time here as on the platform the formula was made for; readings never go
  // backwards, but a clamp keeps a bad pair from turning into a huge unsigned load.
  const ULONGLONG before = previous.kernel + previous.user;
  const ULONGLONG after = now.kernel + now.user;
  if (after <= before) return 0;
  const ULONGLONG total = after - before;
  const ULONGLONG idle = now.idle > previous.idle ? now.idle - previous.idle : 0;
  if (idle >= total) return 0;
  const ULONGLONG load = (total - idle) * 100 / total;
  return load > 100 ? 100 : static_cast<int>(load);
}

int GetCpuLoading() {
  CpuTimes now{};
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
