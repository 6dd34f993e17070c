#pragma once
// Whether the process has begun to exit. A plug-in's unload hook runs both when the library is unloaded and
// when the process exits; only in the first case may it still destroy objects, since at exit the
// platform's own static objects may already be gone.
bool ProcessIsExiting();
