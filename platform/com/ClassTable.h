#pragma once
// Object creation by class id. The platform library keeps one process-wide table of the classes it
// implements itself (the system device enumerator, the filter mapper, the graph classes and system
// filters); CoCreateInstance creates from it first. Classes served by plug-in libraries are not in it:
// those are created from the library registered as their in-process server (see InprocServer.h).
#include <functional>

#include "platform/com/Unknown.h"

using CLSCTX = DWORD;
inline constexpr CLSCTX CLSCTX_INPROC_SERVER = 0x1;
inline constexpr CLSCTX CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr CLSCTX CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr CLSCTX CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr CLSCTX CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr CLSCTX CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Creates one object, aggregated into pUnkOuter when that is not NULL, and queries it for riid.
// Answers as IClassFactory::CreateInstance does (CLASS_E_NOAGGREGATION, E_NOINTERFACE, E_OUTOFMEMORY...).
using ClassCreator = std::function<HRESULT(IUnknown* pUnkOuter, REFIID riid, void** ppv)>;

// Adds a built-in class, or replaces the creator of one already there.
void RegisterBuiltinClass(REFCLSID rclsid, ClassCreator creator);
// Removes a built-in class; nothing happens for an unknown one.
void UnregisterBuiltinClass(REFCLSID rclsid);

// Creates an object of a built-in class, or of a class registered as an in-process server. Every built-in
// class is an in-process server, so a context without CLSCTX_INPROC_SERVER or CLSCTX_INPROC_HANDLER finds
// nothing, and a registered server needs CLSCTX_INPROC_SERVER. *ppv is NULL on failure;
// REGDB_E_CLASSNOTREG for a class that is not known.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv);
