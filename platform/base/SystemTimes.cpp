#include "platform/base/SystemTimes.h"

#include <atomic>
#include <charconv>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {
constexpr ULONGLONG kHundredNsPerSecond = 10000000u;

// ticks / ticksPerSecond seconds in 100-ns units, without overflowing for large counts.
ULONGLONG TicksTo100ns(ULONGLONG ticks, ULONGLONG ticksPerSecond) {
  return ticks / ticksPerSecond * kHundredNsPerSecond + ticks % ticksPerSecond * kHundredNsPerSecond / ticksPerSecond;
}

// Fields of the aggregate line, in the kernel's order. Kernels before 2.6 stop after idle.
enum Field { kUser, kNice, kSystem, kIdle, kIowait, kIrq, kSoftirq, kFieldCount };
constexpr int kRequiredFields = kIdle + 1;

bool ParseCounts(std::string_view rest, ULONGLONG (&counts)[kFieldCount]) {
  int parsed = 0;
  std::size_t pos = 0;
  while (parsed < kFieldCount) {
    while (pos < rest.size() && rest[pos] == ' ') ++pos;
    if (pos == rest.size()) break;
    const char* begin = rest.data() + pos;
    const char* end = rest.data() + rest.size();
    auto [next, ec] = std::from_chars(begin, end, counts[parsed]);
    if (ec != std::errc() || (next != end && *next != ' ')) return false;
    pos += static_cast<std::size_t>(next - begin);
    ++parsed;
  }
  return parsed >= kRequiredFields;
}

// The kernel's iowait count can go backwards (proc(5) says so), and idle and kernel time include it. Callers
// subtract two readings as unsigned numbers, so a step back would read as an enormous load: every value handed
// out is at least the largest handed out before.
ULONGLONG NeverBelowPrevious(std::atomic<ULONGLONG>& highest, ULONGLONG value) {
  ULONGLONG seen = highest.load();
  while (value > seen && !highest.compare_exchange_weak(seen, value)) {
  }
  return value > seen ? value : seen;
}
std::atomic<ULONGLONG> g_highestIdle{0};
std::atomic<ULONGLONG> g_highestKernel{0};
std::atomic<ULONGLONG> g_highestUser{0};
}  // namespace

std::optional<CpuTimes> ParseProcStatCpuTimes(std::string_view text, long ticksPerSecond) {
  if (ticksPerSecond <= 0) return std::nullopt;
  const std::string_view line = text.substr(0, text.find('\n'));
  constexpr std::string_view kTag = "cpu ";
  if (line.substr(0, kTag.size()) != kTag) return std::nullopt;
  ULONGLONG c[kFieldCount] = {};
  if (!ParseCounts(line.substr(kTag.size()), c)) return std::nullopt;
  const auto hz = static_cast<ULONGLONG>(ticksPerSecond);
  const ULONGLONG idle = c[kIdle] + c[kIowait];
  CpuTimes t{};
  t.idle = TicksTo100ns(idle, hz);
  t.kernel = TicksTo100ns(c[kSystem] + c[kIrq] + c[kSoftirq] + idle, hz);
  t.user = TicksTo100ns(c[kUser] + c[kNice], hz);
  return t;
}

BOOL GetSystemTimes(ULONGLONG* idle, ULONGLONG* kernel, ULONGLONG* user) {
  std::ifstream in("/proc/stat");
  std::string firstLine;
  if (!in || !std::getline(in, firstLine)) return FALSE;
  const std::optional<CpuTimes> t = ParseProcStatCpuTimes(firstLine, sysconf(_SC_CLK_TCK));
  if (!t) return FALSE;
  const ULONGLONG idleNow = NeverBelowPrevious(g_highestIdle, t->idle);
  const ULONGLONG kernelNow = NeverBelowPrevious(g_highestKernel, t->kernel);
  const ULONGLONG userNow = NeverBelowPrevious(g_highestUser, t->user);
  if (idle) *idle = idleNow;
  if (kernel) *kernel = kernelNow;
  if (user) *user = userNow;
  return TRUE;
}

int CpuLoadBetween(const CpuTimes& previous, const CpuTimes& now) {
  // Kernel time includes idle time, as on the platform the formula was made for.
  const ULONGLONG before = previous.kernel + previous.user;
  const ULONGLONG after = now.kernel + now.user;
  if (after <= before) return 0;
  const ULONGLONG total = after - before;
  const ULONGLONG idle = now.idle > previous.idle ? now.idle - previous.idle : 0;
  if (idle >= total) return 0;
  const ULONGLONG load = (total - idle) * 100 / total;
  return load > 100 ? 100 : static_cast<int>(load);
}
