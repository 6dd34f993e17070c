/*
 * Registers the null renderer's creator with the class table during static initialization, and
 * creates instances on request, handing each one over through the interface the caller asked for.
 */
#include "platform/dshow/filters/NullRenderer.h"

#include "platform/com/ClassTable.h"

namespace {
const bool kRegistered = [] {
  RegisterBuiltinClass(CLSID_NullRenderer, &CNullRenderer::Create);
  return true;
}();
}  // namespace

CNullRenderer::CNullRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer("Null Renderer", pUnk, CLSID_NullRenderer, phr) {}

HRESULT CNullRenderer::Create(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  auto* renderer = new CNullRenderer(nullptr, &hr);
  // Skipped when the constructor reported a failure through hr; either failure ends in the delete
  // below.
  if (SUCCEEDED(hr)) hr = renderer->NonDelegatingQueryInterface(riid, ppv);
  if (FAILED(hr)) delete renderer;  // never referenced
  return hr;
}
