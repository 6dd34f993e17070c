#pragma once
// The toolkit of a gui test process: wxWidgets started once for the test suite, with platform/ui's UI
// thread on it and an event loop that the tests pump while they wait for windows to show what they should.
#include <chrono>
#include <functional>

// Starts the toolkit (image handlers included) and makes this thread the UI thread; false when it cannot.
bool StartWxTestApp(const char* programName);
// Ends what StartWxTestApp began.
void StopWxTestApp();
// Dispatches the toolkit's events until done() is true (true) or the time is up (false).
bool PumpWxUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
// Dispatches events for the whole time.
void PumpWx(std::chrono::milliseconds total);
