#pragma once
// Pin walking for the graph manager and the capture graph builder: the pins of a filter, the pin and filter
// at the other end of a connection, and the types a pin offers. Every pin and filter comes back with a
// reference of its own.
#include <memory>
#include <optional>
#include <vector>

#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/core/GraphRef.h"

// The filter's pins in enumeration order; only those of one direction when dir is given.
std::vector<CGraphRef<IPin>> FilterPins(IBaseFilter* filter, std::optional<PIN_DIRECTION> dir = std::nullopt);
bool HasOutputPins(IBaseFilter* filter);
bool IsPinConnected(IPin* pin);
// The pin connected to pin; empty when it is not connected.
CGraphRef<IPin> ConnectedPeer(IPin* pin);
// The filter a pin belongs to; empty for a pin that does not say.
CGraphRef<IBaseFilter> PinFilter(IPin* pin);
std::optional<PIN_DIRECTION> PinDirection(IPin* pin);

struct MediaTypeDeleter {
  void operator()(AM_MEDIA_TYPE* pmt) const { DeleteMediaType(pmt); }
};
using MediaTypePtr = std::unique_ptr<AM_MEDIA_TYPE, MediaTypeDeleter>;
// The types the pin lists, in its order (none when it cannot enumerate).
std::vector<MediaTypePtr> PinMediaTypes(IPin* pin);
