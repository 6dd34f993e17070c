#pragma once
// CV4l2CaptureFilter: a V4L2 webcam as a capture filter of the video input category. One output pin,
// "Capture" (CV4l2CapturePin), and the camera's picture controls through IAMVideoProcAmp, shown by a
// property frame through the picture-controls page the filter names in ISpecifyPropertyPages. The filter keeps
// the device open for its life; opening claims nothing, so another program may still use the camera until
// this one streams.
#include <memory>
#include <string>

#include "platform/devices/V4l2Device.h"
#include "platform/devices/V4l2ProcAmp.h"
#include "platform/dshow/base/Source.h"
#include "platform/dshow/core/PropertyPages.h"
#include "platform/dshow/core/VideoProcAmp.h"

inline constexpr CLSID CLSID_OrnV4l2Capture = MakeGuid("A4651DAD-AD40-44B6-871E-58664174D74D");

class CV4l2CaptureFilter : public CSource, public IAMVideoProcAmp, public ISpecifyPropertyPages {
 public:
  // A filter for an opened device, queried for riid.
  static HRESULT Create(std::shared_ptr<IV4l2Device> device, REFIID riid, void** ppv);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Paused, a live source has nothing to show before it runs: VFW_S_CANT_CUE, so nobody waits for a frame.
  HRESULT GetState(DWORD dwMSecs, FILTER_STATE* State) override;

  // IAMVideoProcAmp
  HRESULT GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                   LONG* pCapsFlags) override;
  HRESULT Set(LONG Property, LONG lValue, LONG Flags) override;
  HRESULT Get(LONG Property, LONG* lValue, LONG* Flags) override;

  // ISpecifyPropertyPages: the picture-controls page.
  HRESULT GetPages(CAUUID* pPages) override;

 private:
  CV4l2CaptureFilter(std::shared_ptr<IV4l2Device> device, HRESULT* phr);

  std::shared_ptr<IV4l2Device> m_device;
  CV4l2ProcAmp m_procAmp;
};
