#pragma once
// CPassThroughTransform: an in-place transform for tests that passes every sample on untouched and counts
// them. It takes whatever the filters on either side agree on.
#include <atomic>

#include "platform/dshow/base/TransInPlaceFilter.h"
#include "platform/dshow/core/GraphRef.h"

inline constexpr CLSID CLSID_TestPassThrough = MakeGuid("6F1D0C20-0000-4000-8000-000000000003");

class CPassThroughTransform : public CTransInPlaceFilter {
 public:
  static CGraphRef<CPassThroughTransform> Create();

  DECLARE_IUNKNOWN
  using CTransInPlaceFilter::Transform;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT Transform(IMediaSample* pSample) override;

  IPin* InputPin() { return GetPin(0); }
  IPin* OutputPin() { return GetPin(1); }
  int Samples() const { return m_samples; }

 protected:
  CPassThroughTransform();

 private:
  std::atomic<int> m_samples{0};
};
