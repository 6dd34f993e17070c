#pragma once
// How the filters of a graph hang together: which are renderers, and the order in which state changes
// reach them. State changes go downstream first, so that a renderer is ready (or already stopped) before the
// filters that feed it change state: a source never delivers into a stopped renderer, and a stopping
// renderer releases a streaming thread blocked in it before that thread's filter waits for it.
#include <vector>

#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/core/GraphRef.h"

// A renderer ends a stream: it has no output pins.
bool IsRenderer(IBaseFilter* filter);
// A renderer that is part of a stream: at least one of its input pins is connected.
bool IsConnectedRenderer(IBaseFilter* filter);
// The connected renderers among filters.
std::vector<CGraphRef<IBaseFilter>> ConnectedRenderers(const std::vector<CGraphRef<IBaseFilter>>& filters);
// The filters ordered so that every filter comes before each filter upstream of it. Filters that are not
// connected keep their relative order. A cycle (which a well-formed graph never has) cannot loop.
std::vector<CGraphRef<IBaseFilter>> DownstreamFirst(const std::vector<CGraphRef<IBaseFilter>>& filters);
// The filters that the filter's output pins feed.
std::vector<CGraphRef<IBaseFilter>> DownstreamFilters(IBaseFilter* filter);
