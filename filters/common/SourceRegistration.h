#pragma once
// Registration of the source filter libraries (Feedgate, Screenline, Stillcast): besides the module's own
// self-registration, each source is entered in the video input device category, so that other programs
// list it among their video capture devices. A library's DllRegisterServer and DllUnregisterServer are
// these calls with its class id and filter name.
#include "platform/dshow/core/FilterInterfaces.h"

// The module's self-registration, then the device entry (merit normal, one output pin of any video type)
// under the filter name. The first failure is returned.
HRESULT RegisterVideoInputSource(REFCLSID clsid, LPCWSTR name);

// The module's unregistration, then the device entry under the filter name; an entry kept under the class
// id (from a registration without an instance name) is deleted too. The first failure is returned.
HRESULT UnregisterVideoInputSource(REFCLSID clsid, LPCWSTR name);
