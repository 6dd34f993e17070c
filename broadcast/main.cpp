// The library's load and unload hooks.
#include "broadcast/BroadcastExports.h"
#include "broadcast/UnloadHook.h"

BROADCAST_API int DllMain(void*, std::uint32_t, void*) { return TRUE; }

// Runs at dlclose before any static object of the library is destroyed (the C++ destructors come last),
// so the encoder thread never outlives the queues, the pipeline or the code it runs. At the process's exit it
// runs after them: there the exit hook (UnloadHook.h) has already ended the session.
__attribute__((destructor)) static void BroadcastUnload() { EndSessionAtUnload(); }
