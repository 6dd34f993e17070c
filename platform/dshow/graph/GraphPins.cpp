/*
 * Wraps the DirectShow pin and enumerator calls so that callers get owned references and never see
 * an HRESULT. A null argument or a failed call ends as an empty list, an empty reference or
 * nullopt, so "none" and "could not ask" look the same.
 */
#include "platform/dshow/graph/GraphPins.h"

std::vector<CGraphRef<IPin>> FilterPins(IBaseFilter* filter, std::optional<PIN_DIRECTION> dir) {
  std::vector<CGraphRef<IPin>> pins;
  CGraphRef<IEnumPins> pinEnum;
  if (filter == nullptr || FAILED(filter->EnumPins(pinEnum.put())) || !pinEnum) return pins;
  CGraphRef<IPin> pin;
  while (pinEnum->Next(1, pin.put(), nullptr) == S_OK && pin) {
    // A pin that fails QueryDirection yields nullopt, which equals no given dir: it is left out of
    // a filtered list but kept in an unfiltered one.
    if (!dir || PinDirection(pin.get()) == dir) pins.push_back(pin);
  }
  return pins;
}

bool HasOutputPins(IBaseFilter* filter) { return !FilterPins(filter, PINDIR_OUTPUT).empty(); }

bool IsPinConnected(IPin* pin) { return static_cast<bool>(ConnectedPeer(pin)); }

CGraphRef<IPin> ConnectedPeer(IPin* pin) {
  CGraphRef<IPin> peer;
  if (pin == nullptr || FAILED(pin->ConnectedTo(peer.put()))) return {};
  return peer;
}

CGraphRef<IBaseFilter> PinFilter(IPin* pin) {
  PIN_INFO info{};
  if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return {};
  // QueryPinInfo returns pFilter with a reference already added; adopting it passes that reference
  // on instead of leaking it.
  return CGraphRef<IBaseFilter>::Adopt(info.pFilter);
}

std::optional<PIN_DIRECTION> PinDirection(IPin* pin) {
  PIN_DIRECTION dir{};
  if (pin == nullptr || FAILED(pin->QueryDirection(&dir))) return std::nullopt;
  return dir;
}

std::vector<MediaTypePtr> PinMediaTypes(IPin* pin) {
  std::vector<MediaTypePtr> types;
  CGraphRef<IEnumMediaTypes> typeEnum;
  if (pin == nullptr || FAILED(pin->EnumMediaTypes(typeEnum.put())) || !typeEnum) return types;
  AM_MEDIA_TYPE* pmt = nullptr;
  while (typeEnum->Next(1, &pmt, nullptr) == S_OK && pmt != nullptr) {
    types.emplace_back(pmt);
    // Ownership has moved into types. With the pointer cleared, a Next that reports S_OK without
    // writing ends the loop instead of having the same block deleted twice.
    pmt = nullptr;
  }
  return types;
}
