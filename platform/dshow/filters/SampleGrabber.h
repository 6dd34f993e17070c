#pragma once
// CSampleGrabber (CLSID_SampleGrabber): an in-place transform that lets an application see the samples
// passing through (ISampleGrabber). The samples go on downstream unchanged.
//   SetMediaType     which types the input accepts, by major type, subtype and format type only (a
//                    GUID_NULL field accepts any); the frame size never counts, so a grabber set to RGB24
//                    video takes every frame size. NULL accepts everything. Applies to the next connection.
//   SetBufferSamples keep a copy of the last sample's data, for GetCurrentBuffer.
//   SetOneShot       after one sample the stream ends: the sample is delivered, then the end of stream,
//                    and later samples are refused (the upstream stops pushing). Reset when streaming
//                    starts again.
//   SetCallback      SampleCB (0) with the sample itself, or BufferCB (1) with a copy of its data, on the
//                    streaming thread, with the sample's start time in seconds. The callback is held with
//                    a reference until replaced.
#include <mutex>
#include <vector>

#include "platform/dshow/base/TransInPlaceFilter.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/graph/GraphInterfaces.h"

class CSampleGrabber : public CTransInPlaceFilter, public ISampleGrabber {
 public:
  CSampleGrabber(LPUNKNOWN pUnk, HRESULT* phr);

  // The class table's creator; refuses aggregation.
  static HRESULT Create(IUnknown* pUnkOuter, REFIID riid, void** ppv);

  DECLARE_IUNKNOWN
  // ISampleGrabber, then the transform.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISampleGrabber
  HRESULT SetOneShot(BOOL OneShot) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* pType) override;
  // VFW_E_NOT_CONNECTED before the input is connected.
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* pType) override;
  HRESULT SetBufferSamples(BOOL BufferThem) override;
  // pBuffer NULL: *pBufferSize receives the size needed. E_INVALIDARG when not buffering,
  // VFW_E_WRONG_STATE before the first sample, E_OUTOFMEMORY when *pBufferSize is too small.
  HRESULT GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) override;
  HRESULT GetCurrentSample(IMediaSample** ppSample) override;
  HRESULT SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) override;

  // The transform.
  using CTransInPlaceFilter::SetMediaType;
  using CTransInPlaceFilter::Transform;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT Transform(IMediaSample* pSample) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT StartStreaming() override;

 private:
  void CallBack(IMediaSample* pSample, const BYTE* data, LONG length);

  std::mutex m_mutex;  // everything below; never held while calling the callback
  bool m_bHaveType = false;
  GUID m_majorType = GUID_NULL;
  GUID m_subType = GUID_NULL;
  GUID m_formatType = GUID_NULL;
  bool m_bOneShot = false;
  bool m_bShotTaken = false;
  bool m_bBufferSamples = false;
  bool m_bHaveBuffer = false;
  std::vector<BYTE> m_buffer;
  CGraphRef<ISampleGrabberCB> m_callback;
  LONG m_lWhichCallback = 0;
  std::vector<BYTE> m_callbackCopy;  // BufferCB's copy; streaming thread only
};
