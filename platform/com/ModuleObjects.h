#pragma once
// The count of live COM objects that decides whether a module may be unloaded (DllCanUnloadNow).
// Every CUnknown calls ModuleObjectCreated from its constructor and ModuleObjectDestroyed from its destructor.
// The platform library carries a process-wide default definition, weak so that a module frame can put its
// own in place; ModuleObjectCount reads whichever counter is in force.
#include "platform/base/WinTypes.h"

void ModuleObjectCreated();
void ModuleObjectDestroyed();
LONG ModuleObjectCount();
