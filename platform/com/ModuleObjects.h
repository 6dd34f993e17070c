#pragma once
// The live COM objects that decide whether a module may be unloaded (DllCanUnloadNow). Every CUnknown is
// entered in one process-wide table by its constructor and leaves it in its destructor. An object belongs
// to the module that holds the virtual table of its most-derived class: the plug-in for every class a
// plug-in defines, whatever platform base class (CBaseFilter, CSource...) it builds on. Counting by
// constructor would put all of those in the platform library, which never unloads.
#include "platform/base/WinTypes.h"

class CUnknown;

void EnterLiveObject(const CUnknown* object);
void LeaveLiveObject(const CUnknown* object);
// Every live CUnknown of the process.
LONG ModuleObjectCount();
// The live objects whose most-derived class lives in the module that contains addressInModule. An object
// still being constructed or destroyed counts for the class whose constructor or destructor runs.
LONG CountLiveObjectsInModule(const void* addressInModule);
