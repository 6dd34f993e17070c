#pragma once
// The mixer's output pin: an in-place output pin that offers and takes only the type its input is connected
// with. The program reads the mixer's bit count between its two connections and sets up the frame tap
// downstream for it; an output that took another type of the upstream pin would reconnect the input with
// it, and the frames would no longer be what the program set the tap up for.
#include "platform/dshow/base/TransInPlaceFilter.h"

class CInsetmixOutputPin : public CTransInPlaceOutputPin {
 public:
  CInsetmixOutputPin(CTransInPlaceFilter* pFilter, HRESULT* phr);

  // The input's type, through the filter's GetMediaType; none while the input is not connected.
  HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  // The filter's CheckTransform against the input's type, then the in-place pin's own checks.
  HRESULT CheckMediaType(const CMediaType* pmt) override;
};
