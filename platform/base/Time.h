#pragma once
// Tick counts, sleeping and local time. Local time goes through a replaceable source so that anything
// that stamps text with the time (the log) can be tested with a fixed clock.
#include <functional>

#include "platform/base/WinTypes.h"

// Milliseconds since an arbitrary fixed point (CLOCK_MONOTONIC): never goes back when the wall clock is set.
// GetTickCount wraps at 32 bits (about every 49.7 days), as callers that subtract two counts expect.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Blocks the calling thread for at least ms milliseconds; INFINITE never returns, 0 gives up the time slice.
void Sleep(DWORD ms);

// The local wall-clock time, with the platform's numbering: month 1-12, dayOfWeek 0 (Sunday) to 6.
struct LocalTime {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
  int dayOfWeek;
};

// The current local time from the active source (the real clock unless a test replaced it).
LocalTime GetLocalTimeNow();
// Replaces the time source for the whole process; an empty function restores the real clock.
void SetLocalTimeSourceForTesting(std::function<LocalTime()> source);

// "Jan".."Dec" for 1-12, whatever the locale says; "" for any other number.
const char* EnglishMonthAbbreviation(int month);
