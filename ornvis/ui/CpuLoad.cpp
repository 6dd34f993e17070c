/*
 * Measures load as the share of non-idle time between two calls, keeping the last counters in
 * statics that a failed read leaves untouched.
 */
#include "ornvis/ui/CpuLoad.h"

#include "platform/base/SystemTimes.h"

int CurrentCpuLoad() {
  static ULONGLONG lastIdle = 0, lastKernel = 0, lastUser = 0;
  ULONGLONG idle = 0, kernel = 0, user = 0;
  if (!GetSystemTimes(&idle, &kernel, &user)) return 0;
  // Kernel time includes idle time, so kernel plus user is the whole span: 80 + 20 with 60 idle
  // gives 40 percent.
  ULONGLONG total = (kernel - lastKernel) + (user - lastUser);
  ULONGLONG idleDelta = idle - lastIdle;
  bool first = lastKernel == 0;
  lastIdle = idle;
  lastKernel = kernel;
  lastUser = user;
  if (first || total == 0 || idleDelta > total) return 0;
  return static_cast<int>((total - idleDelta) * 100 / total);
}
