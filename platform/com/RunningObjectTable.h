#pragma once
// The running-object table: objects published under a moniker so that tools can find them while they run
// (the capture graphs publish their filter graphs here). It is in-process only: one table per process,
// shared by the program and every plug-in through the platform library.
//
// A registration with ROTFLAGS_REGISTRATIONKEEPSALIVE holds one reference on the object until it is
// revoked. Without it the table holds none (a weak registration): the object must revoke itself before it
// goes away, and GetObject on a registration whose object died is the caller's fault, as on the platform.
#include "platform/com/Moniker.h"

inline constexpr IID IID_IRunningObjectTable = MakeGuid("00000010-0000-0000-C000-000000000046");

inline constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;
inline constexpr DWORD ROTFLAGS_ALLOWANYCLIENT = 0x2;

// The moniker was registered already; the new registration is made all the same, with its own cookie.
inline constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = MakeHResult(0x000401E7u);
// Nothing runs under the moniker.
inline constexpr HRESULT MK_E_UNAVAILABLE = MakeHResult(0x800401E3u);

struct IRunningObjectTable : public IUnknown {
  // S_OK, or MK_S_MONIKERALREADYREGISTERED; E_INVALIDARG for a missing object, moniker or cookie
  // pointer, or for unknown flags.
  virtual HRESULT Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName,
                           DWORD* pdwRegister) = 0;                                          // slot 3
  // E_INVALIDARG for a cookie that is not registered (also the second time a cookie is revoked).
  virtual HRESULT Revoke(DWORD dwRegister) = 0;                                              // slot 4
  // S_OK when something runs under a moniker equal to this one, else S_FALSE.
  virtual HRESULT IsRunning(IMoniker* pmkObjectName) = 0;                                    // slot 5
  // The object (one reference) of the oldest registration under an equal moniker; MK_E_UNAVAILABLE.
  virtual HRESULT GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) = 0;            // slot 6
  virtual HRESULT NoteChangeTime(DWORD dwRegister, FILETIME* pfiletime) = 0;                 // slot 7
  virtual HRESULT GetTimeOfLastChange(IMoniker* pmkObjectName, FILETIME* pfiletime) = 0;     // slot 8
  virtual HRESULT EnumRunning(IEnumMoniker** ppenumMoniker) = 0;                             // slot 9
};

// The process's table, with one reference for the caller. The reserved argument is ignored.
HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** pprot);
