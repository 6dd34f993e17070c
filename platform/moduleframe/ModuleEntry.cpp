// The library's load and unload hooks, in place of a DLL entry point's process attach and detach: each
// table entry's load/unload function is called once per load of the library.
#include "platform/moduleframe/FactoryTemplate.h"

namespace {
void CallInitRoutines(BOOL bLoading) {
  for (int i = 0; i < g_cTemplates; ++i) {
    if (g_Templates[i].m_lpfnInit != nullptr) g_Templates[i].m_lpfnInit(bLoading, g_Templates[i].m_ClsID);
  }
}

// The frame's objects are linked after the plug-in's own, so the plug-in's static objects are constructed
// before this runs; destructor functions run before static objects are destroyed.
__attribute__((constructor)) void OnLibraryLoad() { CallInitRoutines(TRUE); }
__attribute__((destructor)) void OnLibraryUnload() { CallInitRoutines(FALSE); }
}  // namespace
