/*
 * Builds a camera filter of one kind with its single pin, and makes a busy kind fail in Pause and
 * Run before the base class is asked to start.
 */
#include "tests/ornvis/engine/testwebcam/TestWebcamFilter.h"

#include <new>

namespace {
constexpr HRESULT kSharingViolation = static_cast<HRESULT>(0x8007001F);
}  // namespace

CUnknown* CTestWebcamFilter::Create(const TestWebcamKind& kind, LPUNKNOWN pUnk, HRESULT* phr) {
  auto* filter = new (std::nothrow) CTestWebcamFilter(kind, pUnk, phr);
  // A constructor returns no result, so a pin that could not be allocated is noticed here and
  // reported through phr.
  if (filter == nullptr || filter->m_pPin == nullptr) *phr = E_OUTOFMEMORY;
  return filter;
}

// m_kind is a reference: the kind must outlive the filter, as entries of the static list do.
CTestWebcamFilter::CTestWebcamFilter(const TestWebcamKind& kind, LPUNKNOWN pUnk, HRESULT* phr)
    : CSource("test webcam", pUnk, kind.clsid), m_kind(kind) {
  m_pPin = new (std::nothrow) CTestWebcamPin(phr, this, kind);
}

HRESULT CTestWebcamFilter::Pause() {
  if (m_kind.busy) return kSharingViolation;
  return CSource::Pause();
}

HRESULT CTestWebcamFilter::Run(REFERENCE_TIME tStart) {
  if (m_kind.busy) return kSharingViolation;
  return CSource::Run(tStart);
}
