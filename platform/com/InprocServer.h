#pragma once
// In-process servers registered by class id. A plug-in's DllRegisterServer writes HKEY_CLASSES_ROOT
// "CLSID\{clsid}\InprocServer32" with the library's path as its default value; CoCreateInstance of a class
// that is not built in loads that library, asks its DllGetClassObject for the class factory and creates
// the object through it.
//
// The process keeps one table of the servers it loaded this way, one library reference each. A server
// stays loaded until CoFreeUnusedLibraries finds that its DllCanUnloadNow answers S_OK (no object of it
// alive, no factory or server lock held); the platform library cannot see the last Release of a plug-in's
// object, so CoCreateInstance runs the same sweep before it creates, and callers that want a library gone
// call CoFreeUnusedLibraries after their last release. A library without DllCanUnloadNow is never freed.
// The sweep frees at once, without the platform's grace period: a thread that drops a server's last object
// is still returning through the library's code for a moment, so the last release of a server's objects
// and the sweeps belong on one thread (the UI thread that builds and tears down the graphs).
#include "platform/com/Unknown.h"

// The registered library could not be loaded, or lacks DllGetClassObject.
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9u);

// The entry points a server exports (extern "C").
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using PFN_DllCanUnloadNow = HRESULT (*)();

// Creates an object of a class registered as an in-process server: REGDB_E_CLASSNOTREG when the class has
// no "InprocServer32" path, CO_E_DLLNOTFOUND when the library does not load, CO_E_ERRORINDLL when it has no
// DllGetClassObject, otherwise what the server's factory answers. *ppv is NULL on failure.
HRESULT CreateInprocServerInstance(REFCLSID rclsid, IUnknown* pUnkOuter, REFIID riid, void** ppv);

// Frees every loaded server whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
