#pragma once
// OleCreatePropertyFrame: a modal frame that shows property pages for a set of objects and returns when
// the user closes it. The toolkit installs the frame for the UI thread (platform/ui/wx); without a toolkit,
// or off the UI thread, no frame can be shown and the call fails. Tests replace the frame with their own
// function to see what was asked for.
#include <functional>
#include <string>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/ui/WindowMessages.h"

using LCID = DWORD;
using LPUNKNOWN = IUnknown*;
using LPCLSID = CLSID*;

// One call's arguments, copied: the frame may outlive nothing of the caller's but the objects, which hold
// their own reference for the frame's duration.
struct PropertyFrameRequest {
  HWND owner = nullptr;
  UINT x = 0;  // position relative to the owner's client area
  UINT y = 0;
  bool hasCaption = false;  // a null caption differs from an empty one
  std::u16string caption;
  std::vector<IUnknown*> objects;
  std::vector<CLSID> pages;
  LCID locale = 0;
};
using PropertyFrameShower = std::function<HRESULT(const PropertyFrameRequest&)>;

// Shows the pages pPageClsID[0..cPages) for the objects ppUnk[0..cObjects) modally. The reserved arguments
// must be 0 and NULL. E_INVALIDARG for missing objects or page ids or non-zero reserved arguments; E_FAIL
// when no frame can be shown here; otherwise what the frame answers (S_OK once it was closed).
HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects, LPUNKNOWN* ppUnk,
                               ULONG cPages, LPCLSID pPageClsID, LCID lcid, DWORD dwReserved, LPVOID pvReserved);

// The toolkit's frame for the UI thread (installed with the UI thread; empty uninstalls it).
void InstallUiPropertyFrame(PropertyFrameShower shower);
// Tests: every frame goes to this function on the calling thread instead (empty restores the normal path).
void SetPropertyFrameOverride(PropertyFrameShower shower);
