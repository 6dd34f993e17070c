#pragma once
// CNullRenderer (CLSID_NullRenderer): a renderer that accepts every media type and throws the samples away,
// for streams that must flow but need no output (a clip's sound with no audio device, a grabber's tap).
//
// It behaves as a renderer towards the graph (CBaseRenderer): each sample is "presented" when the graph's
// clock reaches its start time, a pause holds the first sample, and the end of stream signals EC_COMPLETE
// once the graph runs.
#include "platform/dshow/base/BaseRenderer.h"

class CNullRenderer : public CBaseRenderer {
 public:
  CNullRenderer(LPUNKNOWN pUnk, HRESULT* phr);

  // The class table's creator; refuses aggregation.
  static HRESULT Create(IUnknown* pUnkOuter, REFIID riid, void** ppv);

  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};
