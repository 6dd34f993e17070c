#include "platform/dshow/graph/GraphTopology.h"

#include <algorithm>
#include <set>

#include "platform/dshow/graph/GraphPins.h"

bool IsRenderer(IBaseFilter* filter) { return !HasOutputPins(filter); }

bool IsConnectedRenderer(IBaseFilter* filter) {
  if (!IsRenderer(filter)) return false;
  for (const auto& pin : FilterPins(filter, PINDIR_INPUT))
    if (IsPinConnected(pin.get())) return true;
  return false;
}

std::vector<CGraphRef<IBaseFilter>> ConnectedRenderers(const std::vector<CGraphRef<IBaseFilter>>& filters) {
  std::vector<CGraphRef<IBaseFilter>> renderers;
  for (const auto& filter : filters)
    if (IsConnectedRenderer(filter.get())) renderers.push_back(filter);
  return renderers;
}

std::vector<CGraphRef<IBaseFilter>> DownstreamFilters(IBaseFilter* filter) {
  std::vector<CGraphRef<IBaseFilter>> downstream;
  for (const auto& pin : FilterPins(filter, PINDIR_OUTPUT)) {
    CGraphRef<IPin> peer = ConnectedPeer(pin.get());
    if (CGraphRef<IBaseFilter> next = PinFilter(peer.get())) downstream.push_back(std::move(next));
  }
  return downstream;
}

namespace {
// Depth-first over the downstream edges, appending a filter after everything below it: the result lists
// every filter after the filters it feeds.
void Visit(const CGraphRef<IBaseFilter>& filter, std::set<IBaseFilter*>& seen,
           std::vector<CGraphRef<IBaseFilter>>& order) {
  if (!seen.insert(filter.get()).second) return;
  for (const auto& next : DownstreamFilters(filter.get())) Visit(next, seen, order);
  order.push_back(filter);
}
}  // namespace

std::vector<CGraphRef<IBaseFilter>> DownstreamFirst(const std::vector<CGraphRef<IBaseFilter>>& filters) {
  std::set<IBaseFilter*> seen;
  std::vector<CGraphRef<IBaseFilter>> order;
  for (const auto& filter : filters) Visit(filter, seen, order);
  // A connection may lead to a filter outside the list (one that was never added); it is not ours to drive.
  std::erase_if(order, [&](const CGraphRef<IBaseFilter>& f) {
    return std::none_of(filters.begin(), filters.end(), [&](const auto& g) { return g.get() == f.get(); });
  });
  return order;
}
