#pragma once
// Whether the process has begun to exit. A plug-in's unload hook runs both when the library is unloaded and
// when the process exits; only in the first case may it still destroy objects: at exit the platform's own
// static objects may already be gone and streaming threads still run.
//
// The mark is set by an exit handler that WatchProcessExit registers. Exit handlers run in reverse order
// of registration, and the libraries' unload hooks run from a handler the C library registers as main
// starts; so the watch must begin after that, which is the case for a plug-in loaded while the program
// runs: its load hook calls WatchProcessExit.
void WatchProcessExit();
bool ProcessIsExiting();
