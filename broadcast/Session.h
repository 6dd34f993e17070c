#pragma once
// The session's thread. It is joinable: the library must never be unloaded while it runs.

// True from the start of a session's thread until it has been joined (IsFinish, Stop or the unload).
bool SessionThreadStarted();
// Joins the session thread if it has ended (or, with `wait`, whenever it ends). Safe from any host call.
void JoinSessionThread(bool wait);
// At unload or exit: asks everything that still runs to stop at once, and joins it. An encoder thread that
// does not stop within a bound (a write that never returns) is let go instead: false then.
bool AbortSession();
