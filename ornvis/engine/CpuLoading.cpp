/*
 * Measures load between two system time snapshots; a failed read leaves the earlier one in place.
 */
#include "ornvis/engine/CpuLoading.h"

int GetCpuLoading() {
  static CpuTimes previous{0, 0, 0};
  CpuTimes now{};
  if (!GetSystemTimes(&now.idle, &now.kernel, &now.user)) return 0;
  int load = CpuLoadBetween(previous, now);
  previous = now;
  return load;
}
