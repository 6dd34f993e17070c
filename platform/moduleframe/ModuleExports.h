#pragma once
// The entry points a plug-in built on the module frame exports (and the registration helper its own
// DllRegisterServer may call). DllRegisterServer and DllUnregisterServer default to the table's
// self-registration; a plug-in that registers more (a device category entry) defines them itself, in a
// file that includes this header (so that its definitions are the exported ones), and calls
// AMovieDllRegisterServer2 first.
#include "platform/moduleframe/FactoryTemplate.h"

#define ORN_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// The class factory of a class in the table; CLASS_E_CLASSNOTAVAILABLE for any other class, E_NOINTERFACE
// for an interface other than IUnknown and IClassFactory.
ORN_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
// S_OK when no object of this module is alive and no factory or server lock is held, else S_FALSE.
ORN_MODULE_EXPORT HRESULT DllCanUnloadNow();
ORN_MODULE_EXPORT HRESULT DllRegisterServer();
ORN_MODULE_EXPORT HRESULT DllUnregisterServer();

// Registers (TRUE) or unregisters (FALSE) every class of the table. Registering writes HKEY_CLASSES_ROOT
// "CLSID\{clsid}" (default value: the name) with "InprocServer32" (default value: this library's path,
// ThreadingModel "Both"), then registers each entry that has a setup record with the filter mapper under
// CLSID_LegacyAmFilterCategory (instance named by the class id), with its merit and pins. Unregistering
// removes the same, filter-mapper entries first; what is already gone is not an error. The first failure is
// returned.
HRESULT AMovieDllRegisterServer2(BOOL bRegister);
