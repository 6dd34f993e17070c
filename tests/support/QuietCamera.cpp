#include "tests/support/QuietCamera.h"

HRESULT CQuietCamera::QueryInterface(REFIID, void** ppv) {
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// Not counted: the camera belongs to the test, which keeps it beyond every graph that holds it.
ULONG CQuietCamera::AddRef() { return 2; }
ULONG CQuietCamera::Release() { return 1; }

HRESULT CQuietCamera::SetRunRequest(LONG) { return S_OK; }

HRESULT CQuietCamera::GetRunRequest(LONG* value) {
  *value = 0;
  return S_OK;
}

HRESULT CQuietCamera::GetRequestedSizes(DWORD* mask) {
  *mask = m_mask.load();
  return S_OK;
}
