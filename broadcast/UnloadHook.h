#pragma once
// Ends a session that is still running when the library goes away: at its unload, or at the process's exit
// when the host leaves without unloading it (or without waiting for a file still being written).

// Called by every entry that starts state of a session (the block, the start, the first queued frame):
// from then on the process's exit ends the session before the library's static objects are destroyed.
void ArmExitHook();
// The library's unload: ends the session and, when no thread of it is left, frees what it used.
void EndSessionAtUnload();
