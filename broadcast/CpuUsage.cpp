/*
 * Relates the CPU time this process used to the time the whole system counted between two
 * measurements. Cumulative counters are kept as a baseline, and their differences give the
 * percentage.
 */
#include "broadcast/CpuUsage.h"

#include <chrono>
#include <climits>

#include <sys/resource.h>

#include "platform/base/SystemTimes.h"

namespace {
constexpr std::int64_t kMinimumIntervalMs = 250;

std::int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t To100ns(const timeval& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 10000000 + static_cast<std::int64_t>(t.tv_usec) * 10;
}
}  // namespace

bool CpuUsage::EnoughTimePassed() const { return NowMilliseconds() - m_dwLastRun > kMinimumIntervalMs; }

int CpuUsage::GetUsage() {
  // Only the caller that raises the count from 0 measures; one that finds it raised takes its
  // increment back and returns the cached value. This keeps two threads from updating the plain
  // baseline fields at once.
  if (m_lRunCount.fetch_add(1) != 0) {
    m_lRunCount.fetch_sub(1);
    return m_nCpuUsage.load();
  }
  if (EnoughTimePassed()) {
    ULONGLONG idle = 0, kernel = 0, user = 0;
    rusage usage{};
    if (GetSystemTimes(&idle, &kernel, &user) && getrusage(RUSAGE_SELF, &usage) == 0) {
      const std::int64_t sysKernel = static_cast<std::int64_t>(kernel), sysUser = static_cast<std::int64_t>(user);
      const std::int64_t procKernel = To100ns(usage.ru_stime), procUser = To100ns(usage.ru_utime);
      // The first measurement only stores the baseline, so the result stays -1.
      if (m_dwLastRun != 0) {
        const std::int64_t system = SubtractTimes(sysKernel, m_sysKernel) + SubtractTimes(sysUser, m_sysUser);
        const std::int64_t process = SubtractTimes(procKernel, m_procKernel) + SubtractTimes(procUser, m_procUser);
        // Example: 500 process units against 4000 system units are 12.5, stored as 12.
        const double percent = system > 0 ? static_cast<double>(process) * 100.0 / static_cast<double>(system) : 0.0;
        m_nCpuUsage = percent >= INT_MIN && percent <= INT_MAX ? static_cast<int>(percent) : INT_MIN;
      }
      m_sysKernel = sysKernel;
      m_sysUser = sysUser;
      m_procKernel = procKernel;
      m_procUser = procUser;
      m_dwLastRun = NowMilliseconds();
    }
  }
  m_lRunCount.fetch_sub(1);
  return m_nCpuUsage.load();
}
