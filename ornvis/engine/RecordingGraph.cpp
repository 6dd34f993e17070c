/*
 * Inserts a sample grabber behind a source pin and later detaches it. AddSampleGrabber stops at
 * the first step that fails and reports it with the caller's text for that step. It installs no
 * callback: the derived class does that afterwards, and DetachGrabber clears it.
 */
#include "ornvis/engine/RecordingGraph.h"

#include "platform/com/ClassTable.h"
#include "platform/dshow/core/GraphRef.h"

void CRecordingGraph::DetachGrabber() {
  StopVideo();
  // Still null before the first build, when there is nothing to detach.
  if (m_pSampleGrabber != nullptr) m_pSampleGrabber->SetCallback(nullptr, 1);
  SafeRelease(m_pSampleGrabber);
}

bool CRecordingGraph::AddSampleGrabber(IPin* pSourceOut, const char16_t* name, const GrabberTexts& texts,
                                       IPin** ppGrabberIn, IPin** ppGrabberOut) {
  CGraphRef<IBaseFilter> grabber;
  HRESULT hr = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                grabber.put_void());
  if (FAILED(hr)) {
    ShowErrorPattern(texts.create, hr);
    return false;
  }
  // This reference outlives the local one, also when a later step fails; DetachGrabber releases
  // it.
  hr = grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&m_pSampleGrabber));
  if (FAILED(hr)) {
    ShowErrorPattern(texts.query, hr);
    return false;
  }
  hr = m_pGraph->AddFilter(grabber.get(), name);
  if (FAILED(hr)) {
    ShowErrorPattern(texts.add, hr);
    return false;
  }
  if (FAILED(GetPin(grabber.get(), 0, ppGrabberIn)) || FAILED(GetPin(grabber.get(), 1, ppGrabberOut))) {
    ShowErrorPattern(texts.pins);
    return false;
  }
  hr = m_pGraph->Connect(pSourceOut, *ppGrabberIn);
  if (FAILED(hr)) {
    ShowErrorPattern(texts.connect, hr);
    return false;
  }
  return true;
}

