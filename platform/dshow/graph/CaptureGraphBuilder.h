#pragma once
// CCaptureGraphBuilder (CLSID_CaptureGraphBuilder2): the helper capture code builds its graphs with. It
// finds interfaces on a filter, its pins and the filters around it (the stream configuration of a camera's
// capture pin), finds pins by direction, category and type, and renders a stream from a source through an
// optional intermediate filter into a sink, letting the graph's intelligent connect insert what the types
// need. The graph it works on is held with a reference.
#include <set>

#include "platform/com/UnknownImpl.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/graph/GraphInterfaces.h"

class CCaptureGraphBuilder : public CUnknownImpl<ComInterface<ICaptureGraphBuilder2, IID_ICaptureGraphBuilder2>> {
 public:
  // The class table's creator; refuses aggregation.
  static HRESULT Create(IUnknown* pUnkOuter, REFIID riid, void** ppv);

  // E_UNEXPECTED when a graph is already set.
  HRESULT SetFiltergraph(IGraphBuilder* pfg) override;
  // Creates a filter graph when none was set.
  HRESULT GetFiltergraph(IGraphBuilder** ppfg) override;
  HRESULT SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                            IFileSinkFilter** ppSink) override;
  // Looks in this order: the filter itself; then its pins (with a pin category: the output pins of that
  // category and major type; LOOK_UPSTREAM_ONLY: its input pins; LOOK_DOWNSTREAM_ONLY: its output pins;
  // no category: all of them); then the pins and filters downstream of the output pins looked at (not for
  // LOOK_UPSTREAM_ONLY), then those upstream of the input pins (only without a pin category and for
  // LOOK_UPSTREAM_ONLY). E_NOINTERFACE when nothing answers riid.
  HRESULT FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid, void** ppint) override;
  // pSource is a filter whose unconnected output pin of that category and major type is taken (a pin is
  // taken as it is). With pfCompressor the stream goes through it; it ends in a free input pin of
  // pfRenderer, or, without one, wherever the graph's Render takes it.
  HRESULT RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource, IBaseFilter* pfCompressor,
                       IBaseFilter* pfRenderer) override;
  HRESULT ControlStream(const GUID* pCategory, const GUID* pType, IBaseFilter* pFilter, REFERENCE_TIME* pstart,
                        REFERENCE_TIME* pstop, WORD wStartCookie, WORD wStopCookie) override;
  HRESULT AllocCapFile(LPCOLESTR lpstr, DWORDLONG dwlSize) override;
  HRESULT CopyCaptureFile(LPOLESTR lpwstrOld, LPOLESTR lpwstrNew, int fAllowEscAbort,
                          IAMCopyCaptureFileProgress* pCallback) override;
  // The num-th pin (from 0) of pSource with that direction, category, major type and, with fUnconnected,
  // no connection; E_FAIL when there is none. A pin passed as pSource is checked itself (num 0).
  HRESULT FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType, BOOL fUnconnected,
                  int num, IPin** ppPin) override;

 private:
  // The COM base's lookup by interface id keeps its name beside the builder's own FindInterface.
  using CUnknownImpl::FindInterface;

  CGraphRef<IPin> SourcePin(IUnknown* pSource, const GUID* pCategory, const GUID* pType);
  // Connects out to the first free input pin of filter that the graph can link it with.
  HRESULT ConnectToFilter(IPin* out, IBaseFilter* filter);

  CGraphRef<IGraphBuilder> m_graph;
};
