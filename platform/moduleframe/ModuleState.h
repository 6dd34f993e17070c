#pragma once
// What decides whether this module may be unloaded: its live objects, its class-factory objects and the
// server locks taken through IClassFactory::LockServer. Each plug-in has its own copy of these counts.
#include "platform/base/WinTypes.h"

void ModuleFactoryCreated();
void ModuleFactoryDestroyed();
void ModuleLockServer(BOOL fLock);
// True when no object, factory or lock of this module is alive.
bool ModuleIsUnused();
