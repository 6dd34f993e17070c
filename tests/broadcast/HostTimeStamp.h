#pragma once
// The stamp the program's hosts give every frame they hand to the streaming library: the system time at the
// hand-over, in 100 ns units since 1 January 1601. The library's first alignment of sound and pictures works
// on these stamps, so test and benchmark hosts that stand for the program use them too.
#include <time.h>

#include <cstdint>

inline std::int64_t HostTimeStamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
  return (static_cast<std::int64_t>(now.tv_sec) + kSecondsFrom1601To1970) * 10000000LL + now.tv_nsec / 100;
}
