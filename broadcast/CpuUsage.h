#pragma once
// The process's own share of the machine's CPU time. Built for concurrent callers: one measures, the
// others get the cached value. Nothing in the library asks it yet; the broadcast monitor owns one.
#include <atomic>
#include <cstdint>

class CpuUsage {
 public:
  // Percent; -1 until two measurements lie more than 250 ms apart.
  int GetUsage();
  bool EnoughTimePassed() const;
  static std::int64_t SubtractTimes(std::int64_t a, std::int64_t b) { return a - b; }

 private:
  std::int64_t m_sysKernel = 0;
  std::int64_t m_sysUser = 0;
  std::int64_t m_procKernel = 0;
  std::int64_t m_procUser = 0;
  std::atomic<int> m_nCpuUsage{-1};
  std::int64_t m_dwLastRun = 0;  // milliseconds, steady clock; 0 = never measured
  std::atomic<int> m_lRunCount{0};
};
