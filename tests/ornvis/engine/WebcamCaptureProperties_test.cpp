// The webcam's property dialog: which pages the frame is asked to show, where, with which caption, and what
// is logged when the webcam has no pages to show.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ornvis/engine/WebcamCapture.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/UnknownImpl.h"
#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/core/PropertyPages.h"
#include "platform/dshow/core/VideoProcAmp.h"
#include "platform/ui/PropertyFrame.h"
#include "tests/ornvis/engine/FakeCaptureOwner.h"

namespace {

constexpr CLSID CLSID_FakeWebcam = MakeGuid("5E0B39C2-0000-4000-8000-00000000CA4E");
constexpr CLSID kDriverPage = MakeGuid("5E0B39C2-0001-4000-8000-00000000CA4E");
constexpr CLSID kFormatPage = MakeGuid("5E0B39C2-0002-4000-8000-00000000CA4E");
// The value is negative as an HRESULT, so FAILED holds for it and Fill hands it back before it
// touches the output.
constexpr HRESULT kRefused = static_cast<HRESULT>(0x80070005);

// What an object answers when asked for its pages: a result and, on success, a task-memory copy of ids.
struct PageAnswer {
  bool offered = false;  // answers ISpecifyPropertyPages at all
  HRESULT result = S_OK;
  std::vector<CLSID> ids;

  // On a failed result pPages stays as the caller passed it. On success the caller owns pElems and
  // frees it with CoTaskMemFree, so each call allocates a fresh array instead of lending the
  // vector's storage.
  HRESULT Fill(CAUUID* pPages) const {
    if (FAILED(result)) return result;
    pPages->cElems = static_cast<ULONG>(ids.size());
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(ids.size() * sizeof(GUID)));
    // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
    if (!ids.empty()) std::memcpy(pPages->pElems, ids.data(), ids.size() * sizeof(GUID));
    return S_OK;
  }
};

// The picture controls as a separate object, as a driver hands them out; they may list pages of their own.
class CFakeProcAmp : public CUnknownImpl<ComInterface<IAMVideoProcAmp, IID_IAMVideoProcAmp>,
                                         ComInterface<ISpecifyPropertyPages, IID_ISpecifyPropertyPages>> {
 public:
  explicit CFakeProcAmp(PageAnswer pages) : m_pages(std::move(pages)) {}
  HRESULT GetRange(LONG, LONG*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT Set(LONG, LONG, LONG) override { return E_NOTIMPL; }
  HRESULT Get(LONG, LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT GetPages(CAUUID* pPages) override { return m_pages.Fill(pPages); }

 protected:
  // The base lists ISpecifyPropertyPages for this class in every case, so an object that is not to
  // offer it has to hide it here, before the base is asked.
  void* FindInterface(REFIID riid) override {
    if (riid == IID_ISpecifyPropertyPages && !m_pages.offered) return nullptr;
    return CUnknownImpl::FindInterface(riid);
  }

 private:
  PageAnswer m_pages;
};

// A pinless webcam filter that may list pages itself and may hand out picture controls.
class CFakeWebcam : public CBaseFilter, public ISpecifyPropertyPages {
 public:
  // procAmp is stored without an AddRef and released once in the destructor, so the caller gives
  // its reference away and must not release it as well. Null means no picture controls.
  CFakeWebcam(PageAnswer pages, CFakeProcAmp* procAmp)
      : CBaseFilter("fake webcam", nullptr, &m_lock, CLSID_FakeWebcam), m_pages(std::move(pages)), m_procAmp(procAmp) {}
  ~CFakeWebcam() override { SafeRelease(m_procAmp); }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_ISpecifyPropertyPages && m_pages.offered)
      return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    // The pointer handed out belongs to the separate object, so a later query on it for property
    // pages is answered by CFakeProcAmp and its own PageAnswer, not by this filter.
    if (riid == IID_IAMVideoProcAmp && m_procAmp != nullptr) return m_procAmp->QueryInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  HRESULT GetPages(CAUUID* pPages) override { return m_pages.Fill(pPages); }

 private:
  CCritSec m_lock;
  PageAnswer m_pages;
  CFakeProcAmp* m_procAmp;
};

// The caller owns the one reference returned. A null procAmpPages makes a webcam without picture
// controls, while an answer with offered false makes controls that exist but have no pages
// interface.
IBaseFilter* MakeWebcam(const PageAnswer& filterPages, const PageAnswer* procAmpPages) {
  CFakeProcAmp* procAmp = procAmpPages == nullptr ? nullptr : new CFakeProcAmp(*procAmpPages);
  auto* filter = new CFakeWebcam(filterPages, procAmp);
  IBaseFilter* result = nullptr;
  // This reference keeps the new filter alive during the query. Dropping it afterwards leaves just
  // the one the query added: the count goes 1, 2, 1.
  filter->NonDelegatingAddRef();
  filter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&result));
  filter->NonDelegatingRelease();
  return result;
}

// The webcam graph with no camera found, given the test's filter as its webcam afterwards.
class CTestWebcam : public CWebcamCapture {
 public:
  explicit CTestWebcam(ICaptureOwner* owner) : CWebcamCapture(owner, 640, 480, 25, nullptr, "No such camera") {}
  // Puts the filter in the graph first, so that a failure there leaves m_pSource as it was. The
  // member takes a reference of its own, and the caller still has to release the one it holds. The
  // name given to AddFilter is the caption the test expects on the frame.
  bool UseSource(IBaseFilter* filter) {
    if (m_pGraph == nullptr || m_pCaptureBuilder == nullptr) return false;
    if (FAILED(m_pGraph->AddFilter(filter, u"Test Camera"))) return false;
    SafeRelease(m_pSource);
    filter->AddRef();
    m_pSource = filter;
    return true;
  }
  // Leaves the graph and the source in place, so the builder is the only thing lacking. UseSource
  // refuses to work after this call.
  void DropCaptureBuilder() { SafeRelease(m_pCaptureBuilder); }
};

// The object pointers carry no reference, so they are good for comparison only while the test
// still holds the filter.
struct FrameCall {
  UINT x;
  UINT y;
  bool hasCaption;
  std::u16string caption;
  std::vector<IUnknown*> objects;
  std::vector<CLSID> pages;
};

class WebcamProperties : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records the request in place of a dialog and reports success, so the code under test carries
    // on as if the frame had been shown.
    SetPropertyFrameOverride([this](const PropertyFrameRequest& r) {
      frames.push_back({r.x, r.y, r.hasCaption, r.caption, r.objects, r.pages});
      return S_OK;
    });
  }
  // The recorder captures this fixture, so it has to be gone before the fixture is destroyed.
  void TearDown() override { SetPropertyFrameOverride({}); }

  std::vector<FrameCall> frames;
};

const std::string kNullSources = "CWebcamCapture::CallWebcamProperties()- error - Null in Sources filters";
// 0x80004002 is E_NOINTERFACE. Here it comes from the search for picture controls; in the next
// text the controls were found but did not offer pages.
const std::string kNoProcAmp =
    "CWebcamCapture::CallWebcamProperties()- FindInterface(&PIN_CATEGORY_CAPTURE) error 0x80004002";
const std::string kNoProcAmpPages =
    "CWebcamCapture::CallWebcamProperties()- QueryInterface(IID_ISpecifyPropertyPages) error 0x80004002";

TEST_F(WebcamProperties, FrameShowsTheFilterPagesElseThoseOfItsPictureControls) {
  const PageAnswer none{};
  const PageAnswer driverPages{true, S_OK, {kDriverPage, kFormatPage}};
  const PageAnswer procAmpPage{true, S_OK, {CLSID_VideoProcAmpPropertyPage}};
  struct Case {
    const char* what;
    PageAnswer filterPages;
    const PageAnswer* procAmpPages;  // null: no picture controls
    bool result;
    bool frameShown;
    UINT x, y;
    bool hasCaption;
    std::vector<CLSID> pages;
    std::string log;
  };
  const PageAnswer emptyList{true, S_OK, {}};
  const PageAnswer noPagesInterface{false, S_OK, {}};
  const PageAnswer refused{true, kRefused, {}};
  // The picture controls count only when the filter lacks the pages interface: a filter that
  // offers it but fails gives false, even with a usable page on the controls. An empty list
  // differs by source too: from the filter it still opens a frame, from the controls it gives true
  // and no frame.
  const Case cases[] = {
      {"filter pages win over picture controls",
       driverPages,
       &procAmpPage,
       true,
       true,
       0,
       0,
       true,
       {kDriverPage, kFormatPage},
       ""},
      {"filter with an empty page list still gets its frame", emptyList, nullptr, true, true, 0, 0, true, {}, ""},
      {"picture controls with a page",
       none,
       &procAmpPage,
       true,
       true,
       30,
       30,
       false,
       {CLSID_VideoProcAmpPropertyPage},
       ""},
      {"picture controls listing no page", none, &emptyList, true, false, 0, 0, false, {}, ""},
      {"picture controls without pages", none, &noPagesInterface, false, false, 0, 0, false, {}, kNoProcAmpPages},
      {"neither pages nor picture controls", none, nullptr, false, false, 0, 0, false, {}, kNoProcAmp},
      {"filter that cannot list its pages", refused, &procAmpPage, false, false, 0, 0, false, {}, ""},
      {"picture controls that cannot list their pages", none, &refused, false, false, 0, 0, false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture lives through all the cases, so the calls recorded for the previous one must go
    // before the count is checked.
    frames.clear();
    CFakeCaptureOwner owner;
    CTestWebcam webcam(&owner);
    IBaseFilter* filter = MakeWebcam(c.filterPages, c.procAmpPages);
    ASSERT_TRUE(webcam.UseSource(filter));
    // Drops whatever was logged while the graph was set up, so that an empty expected log means
    // the call itself logged nothing.
    owner.logs.clear();

    EXPECT_EQ(webcam.CallWebcamProperties(), c.result);

    ASSERT_EQ(frames.size(), c.frameShown ? 1u : 0u);
    if (c.frameShown) {
      EXPECT_EQ(frames[0].x, c.x);
      EXPECT_EQ(frames[0].y, c.y);
      EXPECT_EQ(frames[0].hasCaption, c.hasCaption);
      EXPECT_EQ(frames[0].caption, c.hasCaption ? u"Test Camera" : u"");
      // The pages are shown for the webcam filter, whichever object listed them.
      ASSERT_EQ(frames[0].objects.size(), 1u);
      // CFakeWebcam inherits IUnknown by more than one base, and those have different addresses.
      // The comparison therefore goes through the same IBaseFilter pointer that was given to
      // UseSource.
      EXPECT_EQ(frames[0].objects[0], static_cast<IUnknown*>(filter));
      EXPECT_EQ(frames[0].pages, c.pages);
    }
    EXPECT_EQ(owner.LastLog(), c.log);
    EXPECT_TRUE(owner.boxes.empty());
    filter->Release();
  }
}

// Either missing piece must give the same single log line and no frame. In the first round the
// filter is made but never handed over, so the webcam has no source.
TEST_F(WebcamProperties, WithoutWebcamOrCaptureBuilderNothingIsShown) {
  const PageAnswer driverPages{true, S_OK, {kDriverPage}};
  for (bool dropBuilder : {false, true}) {
    SCOPED_TRACE(dropBuilder ? "no capture graph builder" : "no webcam filter");
    frames.clear();
    CFakeCaptureOwner owner;
    CTestWebcam webcam(&owner);
    IBaseFilter* filter = MakeWebcam(driverPages, nullptr);
    if (dropBuilder) {
      ASSERT_TRUE(webcam.UseSource(filter));
      // The builder can go only after UseSource, which needs it. The source then has a page to
      // show, so the refusal is due to the builder alone.
      webcam.DropCaptureBuilder();
    }
    owner.logs.clear();
    EXPECT_FALSE(webcam.CallWebcamProperties());
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(owner.logs, std::vector<std::string>{kNullSources});
    filter->Release();
  }
}

}  // namespace
