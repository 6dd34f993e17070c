/*
 * Accepts every input type and returns S_OK from Transform without touching the sample, so the
 * in-place base delivers it onward while an atomic counter goes up.
 */
#include "tests/platform/dshow/kit/PassThroughTransform.h"

CPassThroughTransform::CPassThroughTransform()
    : CTransInPlaceFilter("Pass-through transform", nullptr, CLSID_TestPassThrough, nullptr, false) {}

CGraphRef<CPassThroughTransform> CPassThroughTransform::Create() {
  return CGraphRef<CPassThroughTransform>::Share(new CPassThroughTransform());
}

HRESULT CPassThroughTransform::CheckInputType(const CMediaType*) { return S_OK; }

HRESULT CPassThroughTransform::Transform(IMediaSample*) {
  ++m_samples;
  return S_OK;
}
