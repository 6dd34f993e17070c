#pragma once
// IDispatch, only as far as the system's scriptable interfaces derive from it: their implementations keep
// the four dispatch slots and answer E_NOTIMPL there, because nothing in the system calls through them.
#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

inline constexpr IID IID_IDispatch = MakeGuid("00020400-0000-0000-C000-000000000046");

using DISPID = LONG;
// Handed through only; nothing here reads them.
struct ITypeInfo;
struct DISPPARAMS;
struct EXCEPINFO;

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;                                      // 3
  virtual HRESULT GetTypeInfo(UINT iTInfo, DWORD lcid, ITypeInfo** ppTInfo) = 0;            // 4
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, DWORD lcid,
                                DISPID* rgDispId) = 0;                                      // 5
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, DWORD lcid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;   // 6
};

// The four slots as the system's implementations answer them; a class deriving from an IDispatch-based
// interface puts this inside its body.
#define DECLARE_DISPATCH_NOTIMPL                                                                         \
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }                                        \
  HRESULT GetTypeInfo(UINT, DWORD, ITypeInfo**) override { return E_NOTIMPL; }                          \
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, DWORD, DISPID*) override { return E_NOTIMPL; }         \
  HRESULT Invoke(DISPID, REFIID, DWORD, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {      \
    return E_NOTIMPL;                                                                                    \
  }
