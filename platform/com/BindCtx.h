#pragma once
// IBindCtx: what a moniker operation carries along — the objects bound on the way (released together at
// the end), the bind options, named object parameters, and the running-object table to look in.
#include "platform/com/Moniker.h"

struct IRunningObjectTable;
struct IEnumString;

struct BIND_OPTS {
  DWORD cbStruct;  // the caller's size of the record
  DWORD grfFlags;
  DWORD grfMode;
  DWORD dwTickCountDeadline;
};
static_assert(sizeof(BIND_OPTS) == 16);

struct IBindCtx : public IUnknown {
  virtual HRESULT RegisterObjectBound(IUnknown* punk) = 0;                               // slot 3
  virtual HRESULT RevokeObjectBound(IUnknown* punk) = 0;                                 // slot 4
  virtual HRESULT ReleaseBoundObjects() = 0;                                             // slot 5
  virtual HRESULT SetBindOptions(BIND_OPTS* pbindopts) = 0;                              // slot 6
  virtual HRESULT GetBindOptions(BIND_OPTS* pbindopts) = 0;                              // slot 7
  virtual HRESULT GetRunningObjectTable(IRunningObjectTable** pprot) = 0;                // slot 8
  virtual HRESULT RegisterObjectParam(LPOLESTR pszKey, IUnknown* punk) = 0;              // slot 9
  virtual HRESULT GetObjectParam(LPOLESTR pszKey, IUnknown** ppunk) = 0;                 // slot 10
  virtual HRESULT EnumObjectParam(IEnumString** ppenum) = 0;                             // slot 11
  virtual HRESULT RevokeObjectParam(LPOLESTR pszKey) = 0;                                // slot 12
};

// A new bind context with one reference for the caller; the reserved argument is ignored. Bound objects
// and parameters are released when the context goes away. Registering an object that is already bound
// adds a second binding; revoking takes one away (MK_E_NOTBOUND when there is none).
HRESULT CreateBindCtx(DWORD reserved, IBindCtx** ppbc);

inline constexpr HRESULT MK_E_NOTBOUND = MakeHResult(0x800401F0u);
