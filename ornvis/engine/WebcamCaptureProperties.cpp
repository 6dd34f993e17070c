// CWebcamCapture::CallWebcamProperties: the webcam's own property pages when its filter has them, else
// the pages of its picture controls, in the platform's modal property frame.
#include <string>

#include "ornvis/engine/WebcamCapture.h"
#include "platform/com/TaskMemory.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/core/PropertyPages.h"
#include "platform/dshow/core/VideoProcAmp.h"
#include "platform/ui/PropertyFrame.h"

namespace {

// The page list of an object; the task memory of its ids goes with it.
class CPageList {
 public:
  CPageList() = default;
  ~CPageList() { CoTaskMemFree(m_pages.pElems); }
  CPageList(const CPageList&) = delete;
  CPageList& operator=(const CPageList&) = delete;

  // An object that fails to list its pages has none: a failed call may leave the count unset.
  HRESULT Read(ISpecifyPropertyPages* pSpecify) {
    HRESULT hr = pSpecify->GetPages(&m_pages);
    if (FAILED(hr)) {
      CoTaskMemFree(m_pages.pElems);
      m_pages = {0, nullptr};
    }
    return hr;
  }
  ULONG Count() const { return m_pages.cElems; }
  GUID* Ids() const { return m_pages.pElems; }

 private:
  CAUUID m_pages{0, nullptr};
};

// The filter's name in its graph, always terminated.
std::u16string FilterName(IBaseFilter* pFilter) {
  FILTER_INFO info{};
  if (FAILED(pFilter->QueryFilterInfo(&info))) return {};
  if (info.pGraph != nullptr) info.pGraph->Release();
  std::u16string name(info.achName, MAX_FILTER_NAME);
  return name.substr(0, name.find(u'\0'));
}

// The owner is the application's main window, which the toolkit's frame finds itself.
constexpr HWND kMainWindow = nullptr;

}  // namespace

bool CWebcamCapture::CallWebcamProperties() {
  if (m_pCaptureBuilder == nullptr || m_pSource == nullptr) {
    LogPattern("CWebcamCapture::CallWebcamProperties()- error - Null in Sources filters");
    return false;
  }
  IUnknown* pObject = m_pSource;
  ISpecifyPropertyPages* pSpecify = nullptr;
  if (SUCCEEDED(m_pSource->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pSpecify)))) {
    CPageList pages;
    HRESULT hr = pages.Read(pSpecify);
    pSpecify->Release();
    // Without its page list there is nothing to show; saying the pages were shown would be untrue.
    if (FAILED(hr)) return false;
    std::u16string caption = FilterName(m_pSource);
    OleCreatePropertyFrame(kMainWindow, 0, 0, caption.c_str(), 1, &pObject, pages.Count(), pages.Ids(), 0, 0, nullptr);
    return true;
  }
  IAMVideoProcAmp* pProcAmp = nullptr;
  HRESULT hr = m_pCaptureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pSource, IID_IAMVideoProcAmp,
                                                reinterpret_cast<void**>(&pProcAmp));
  if (FAILED(hr) || pProcAmp == nullptr) {
    LogPattern("CWebcamCapture::CallWebcamProperties()- FindInterface(&PIN_CATEGORY_CAPTURE) error 0x%x",
               FAILED(hr) ? hr : E_NOINTERFACE);
    return false;
  }
  hr = pProcAmp->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pSpecify));
  pProcAmp->Release();
  if (FAILED(hr) || pSpecify == nullptr) {
    LogPattern("CWebcamCapture::CallWebcamProperties()- QueryInterface(IID_ISpecifyPropertyPages) error 0x%x",
               FAILED(hr) ? hr : E_NOINTERFACE);
    return false;
  }
  CPageList pages;
  hr = pages.Read(pSpecify);
  pSpecify->Release();
  if (FAILED(hr)) return false;
  if (pages.Count() > 0) {
    OleCreatePropertyFrame(kMainWindow, 30, 30, nullptr, 1, &pObject, pages.Count(), pages.Ids(), 0, 0, nullptr);
  }
  return true;
}
