#pragma once
// Intelligent connect and render for the graph manager. Connect tries the two pins directly first; when
// they do not agree it inserts registered filters, highest merit first, whose registered input types take
// one of the types the output pin offers, and connects the inserted filter's outputs on to the input pin,
// a few filters deep at most. Render ends a stream in a renderer: one already in the graph with a free
// input pin first, else a registered filter, with transforms in between as Connect inserts them. What an
// attempt added and could not use is taken out of the graph again, so a failed call leaves the graph as
// it was.
//
// Works through the graph's own IGraphBuilder (AddFilter, RemoveFilter, ConnectDirect), under its lock.
#include <vector>

#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "platform/dshow/graph/GraphPins.h"

class CGraphConnector {
 public:
  explicit CGraphConnector(IGraphBuilder* graph) : m_graph(graph) {}

  // VFW_E_CANNOT_CONNECT when no direct connection and no chain of registered filters links the pins.
  HRESULT Connect(IPin* out, IPin* in);
  // VFW_E_CANNOT_RENDER when no renderer can be reached. existingRenderersOnly: the stream may end only in
  // a renderer that is already in the graph (transforms may still be inserted).
  HRESULT Render(IPin* out, bool existingRenderersOnly);

 private:
  struct Candidate {
    CLSID clsid;
    std::u16string name;
    bool hasOutputs;
  };

  HRESULT ConnectVia(IPin* out, IPin* in, int depth);
  HRESULT RenderVia(IPin* out, int depth, bool existingRenderersOnly);
  bool ConnectToExistingRenderer(IPin* out);
  // Creates and adds a candidate and connects out to one of its inputs; empty when any step fails.
  CGraphRef<IBaseFilter> InsertCandidate(IPin* out, const Candidate& candidate);
  bool ConnectToFreeInput(IPin* out, IBaseFilter* filter);
  // Registered filters that may take what out offers, highest merit first, without those already in the
  // chain being built.
  std::vector<Candidate> Candidates(IPin* out);
  // Removes every filter added since mark (later ones first).
  void UndoTo(size_t mark);

  IGraphBuilder* m_graph;
  std::vector<CGraphRef<IBaseFilter>> m_added;  // filters this call put into the graph, in order
  std::vector<CLSID> m_chain;                   // classes of the filters on the path being tried
};
