/*
 * Puts one opened camera into the filter graph as a source with a single output pin. Create builds
 * the object and hands out its first reference; construction lists the camera's formats once and
 * gives them to the pin. Picture control calls pass straight to m_procAmp, which works on the same
 * device as the pin.
 */
#include "platform/devices/V4l2CaptureFilter.h"

#include <utility>

#include "platform/com/TaskMemory.h"
#include "platform/devices/V4l2CapturePin.h"
#include "platform/devices/V4l2FormatList.h"

namespace {
constexpr HRESULT kCantCue = MakeHResult(0x00040268u);  // VFW_S_CANT_CUE
}  // namespace

// m_device must be declared before m_procAmp, because m_procAmp is built from *m_device.
CV4l2CaptureFilter::CV4l2CaptureFilter(std::shared_ptr<IV4l2Device> device, HRESULT* phr)
    : CSource("V4L2 Video Capture", nullptr, CLSID_OrnV4l2Capture, phr), m_device(std::move(device)),
      m_procAmp(*m_device) {
  // The pin adds itself to the filter, which deletes it.
  new CV4l2CapturePin(this, phr, m_device, ListV4l2Formats(*m_device));
}

HRESULT CV4l2CaptureFilter::Create(std::shared_ptr<IV4l2Device> device, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Checked before construction, since the constructor dereferences the device.
  if (!device) return E_POINTER;
  HRESULT hr = S_OK;
  auto* filter = new CV4l2CaptureFilter(std::move(device), &hr);
  // A successful query takes the caller's reference; a failed one leaves the filter without an
  // owner.
  if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, ppv);
  if (FAILED(hr)) delete filter;  // never referenced
  return hr;
}

HRESULT CV4l2CaptureFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMVideoProcAmp) return GetInterface(static_cast<IAMVideoProcAmp*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CV4l2CaptureFilter::GetState(DWORD dwMSecs, FILTER_STATE* State) {
  const HRESULT hr = CSource::GetState(dwMSecs, State);
  // kCantCue is itself a success code, so callers testing SUCCEEDED still read *State as valid;
  // stopped and running pass unchanged.
  return SUCCEEDED(hr) && *State == State_Paused ? kCantCue : hr;
}

HRESULT CV4l2CaptureFilter::GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                                     LONG* pCapsFlags) {
  return m_procAmp.GetRange(Property, pMin, pMax, pSteppingDelta, pDefault, pCapsFlags);
}

HRESULT CV4l2CaptureFilter::Set(LONG Property, LONG lValue, LONG Flags) { return m_procAmp.Set(Property, lValue, Flags); }

HRESULT CV4l2CaptureFilter::Get(LONG Property, LONG* lValue, LONG* Flags) { return m_procAmp.Get(Property, lValue, Flags); }

HRESULT CV4l2CaptureFilter::GetPages(CAUUID* pPages) {
  if (pPages == nullptr) return E_POINTER;
  // The caller owns this array and releases it with CoTaskMemFree.
  pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pPages->pElems == nullptr) {
    pPages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pPages->cElems = 1;
  pPages->pElems[0] = CLSID_VideoProcAmpPropertyPage;
  return S_OK;
}
