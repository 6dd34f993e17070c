#include "ornvis/engine/CpuLoading.h"

int CpuLoadBetween(const CpuTimes& previous, const CpuTimes& now) {
  ULONGLONG idle = now.idle - previous.idle;
  ULONGLONG total = (now.kernel - previous.kernel) + (now.user - previous.user);
  // Counters read from two different sources (or reset) could make idle exceed the total; the difference
  // would wrap into an absurd load.
  if (total == 0 || idle > total) return 0;
  return static_cast<int>((total - idle) * 100 / total);
}

int GetCpuLoading() {
  static CpuTimes previous{0, 0, 0};
  CpuTimes now{};
  if (!GetSystemTimes(&now.idle, &now.kernel, &now.user)) return 0;
  int load = CpuLoadBetween(previous, now);
  previous = now;
  return load;
}
