#pragma once
// CV4l2CapturePin: the capture output pin of a V4L2 webcam filter. It tells PIN_CATEGORY_CAPTURE through
// IKsPropertySet and offers, through IAMStreamConfig, one 128-byte capability per (format, size, frame
// interval) the camera lists. Until SetFormat chooses one, the pin offers every listed type for a
// connection (intelligent connect may find a converter for one of them); afterwards only the chosen one.
//
// While the filter is paused or running the streaming thread has the camera streaming; frames taken while
// paused are dropped (a live source cannot cue), frames taken while running are delivered stamped with
// the graph clock's stream time at the moment the camera took them. The thread waits for frames a bounded
// time only, so a stop is seen however long the camera stays silent. A camera that another program holds
// makes the pause (and so the graph's Run) fail with 0x8007001F.
#include <memory>
#include <vector>

#include "platform/devices/V4l2Device.h"
#include "platform/devices/V4l2FormatList.h"
#include "platform/devices/V4l2Stream.h"
#include "platform/dshow/base/SourceStream.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "platform/dshow/graph/GraphPinCategory.h"

class CV4l2CapturePin : public CSourceStream, public IAMStreamConfig, public IKsPropertySet {
 public:
  CV4l2CapturePin(CSource* pFilter, HRESULT* phr, std::shared_ptr<IV4l2Device> device,
                  std::vector<V4l2FormatEntry> formats);
  ~CV4l2CapturePin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IAMStreamConfig. SetFormat needs a stopped filter; on a connected pin the new type must suit the peer,
  // and the pin is reconnected with it. A NULL type goes back to offering every listed type.
  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override;
  HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override;
  HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

  // IKsPropertySet: the pin category, read only.
  HRESULT Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
              DWORD cbPropData) override;
  HRESULT Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
              DWORD cbPropData, DWORD* pcbReturned) override;
  HRESULT QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;

  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT CheckMediaType(const CMediaType* pMediaType) override;
  HRESULT SetMediaType(const CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
  HRESULT Active() override;

  HRESULT FillBuffer(IMediaSample* pSample) override;

 protected:
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;
  HRESULT DoBufferProcessingLoop() override;

 private:
  // Delivers the frame while the filter runs; S_OK also when it was dropped, another result when
  // downstream will take no more.
  HRESULT DeliverFrame(const V4l2Frame& frame);
  HRESULT AbortStream(HRESULT hr);
  int CurrentIndex() const;

  std::shared_ptr<IV4l2Device> m_device;
  const std::vector<V4l2FormatEntry> m_formats;
  int m_chosen = -1;  // SetFormat's entry; -1 while none was chosen (filter lock)
  int m_connected = -1;  // the entry of the connection type (filter lock)
  // The streaming thread's own: the session and the format it streams.
  CV4l2Stream m_stream;
  V4l2FormatEntry m_streaming;
  const V4l2Frame* m_pFrame = nullptr;  // the frame FillBuffer copies
  bool m_bFirstSample = true;
};
