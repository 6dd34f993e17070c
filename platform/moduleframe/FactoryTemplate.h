#pragma once
// The factory-template table of a plug-in: one entry per class the plug-in serves. The plug-in defines
//
//   CFactoryTemplate g_Templates[] = {
//       {u"Ornvis Video Grabber", &CLSID_Framecatch, CFramecatch::CreateInstance, nullptr, &sudFramecatch},
//   };
//   int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
//
// and links the module frame (ornmodule), which builds DllGetClassObject, DllCanUnloadNow and the
// self-registration on it, and calls each entry's load/unload function when the library is loaded and
// unloaded (after the plug-in's own static objects are constructed, before they are destroyed).
#include "platform/com/CUnknown.h"
#include "platform/dshow/core/FilterInterfaces.h"

// Creates one object aggregated into pUnkOuter (or not aggregated, for NULL). Reports a failure through *phr,
// which arrives as S_OK; an object returned with a failure code is deleted by the caller.
using LPFNNewCOMObject = CUnknown* (*)(LPUNKNOWN pUnkOuter, HRESULT* phr);
// Called with TRUE when the library is loaded and FALSE when it is unloaded.
using LPFNInitRoutine = void (*)(BOOL bLoading, const CLSID* rclsid);

class CFactoryTemplate {
 public:
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;                        // or NULL
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;  // or NULL: registered as a COM class only

  BOOL IsClassID(REFCLSID rclsid) const { return rclsid == *m_ClsID; }
  CUnknown* CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr) const { return m_lpfnNew(pUnkOuter, phr); }
};

// Defined by the plug-in.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;
