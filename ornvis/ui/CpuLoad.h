#pragma once
// The processor load the main window shows in its status line and writes into its log entries.

// Whole-machine load in percent since the previous call; 0 on the first call and when the counters
// cannot be read. Call on one thread (the UI thread): the previous sample is kept between calls.
int CurrentCpuLoad();
