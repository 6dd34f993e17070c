#pragma once
// Whole-machine processor times, with the platform's meaning and units (100-ns intervals, summed over all
// processors). Kernel time includes idle time, so busy = (kernel - idle) + user.
#include <optional>
#include <string_view>

#include "platform/base/WinTypes.h"

// Any pointer may be NULL. FALSE when the counters cannot be read.
BOOL GetSystemTimes(ULONGLONG* idle, ULONGLONG* kernel, ULONGLONG* user);

struct CpuTimes {
  ULONGLONG idle;
  ULONGLONG kernel;
  ULONGLONG user;
};

// Reads the first line of /proc/stat text ("cpu  user nice system idle iowait irq softirq ..."), whose
// counts are in ticks of ticksPerSecond. nullopt when that line is missing or malformed.
std::optional<CpuTimes> ParseProcStatCpuTimes(std::string_view text, long ticksPerSecond);

// Percent of busy time between two readings, 0..100; 0 when no time passed between them (or a reading went
// backwards, which a bad pair could make into a huge unsigned load).
int CpuLoadBetween(const CpuTimes& previous, const CpuTimes& now);
