#pragma once
// The processor meter the main window shows in its status line and writes into its log entries: the whole
// machine's load in percent since the previous reading. One meter per process, read on the UI thread.
#include "platform/base/SystemTimes.h"

// The load since the previous call (since the machine started, on the first call); 0 when the counters
// cannot be read. Keeps the reading for the next call: call on one thread only.
int GetCpuLoading();
