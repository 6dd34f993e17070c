/*
 * Drives the capture graph base class through CTestCapture, a subclass that exposes protected
 * members and plants fakes in them, while a fake owner collects the boxes, log lines and clicks
 * the class asks for. Device tests register a category provider whose entries create pinless
 * filters; a filter's id then shows which entry was bound. Tests that set the state by hand have
 * no graph behind it and put it back to stopped before the capture is destroyed. Fakes are
 * declared before the capture that points to them, so they outlive it.
 */
#include "ornvis/engine/CaptureGraph.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ClassTable.h"
#include "platform/com/ItemMoniker.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/TaskMemory.h"
#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/DeviceCategory.h"
#include "tests/ornvis/engine/FakeCaptureOwner.h"

namespace {
constexpr CLSID CLSID_IdFilter = MakeGuid("4D2F7A10-0000-4000-8000-00000000C0DE");
constexpr HRESULT kDeviceInUse = static_cast<HRESULT>(0x8007001F);

// A pinless filter that says which device it stands for, and can refuse to start.
class CIdFilter : public CBaseFilter {
 public:
  // The base is constructed before m_lock, so it gets the address of a lock that does not exist
  // yet and must not enter it during construction.
  CIdFilter(int id, HRESULT startResult)
      : CBaseFilter("id filter", nullptr, &m_lock, CLSID_IdFilter), m_id(id), m_startResult(startResult) {}
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  // Pause refuses as well as Run because a graph takes its filters through the paused state on the
  // way to running.
  HRESULT Pause() override { return FAILED(m_startResult) ? m_startResult : CBaseFilter::Pause(); }
  HRESULT Run(REFERENCE_TIME t) override { return FAILED(m_startResult) ? m_startResult : CBaseFilter::Run(t); }
  int Id() const { return m_id; }

 private:
  CCritSec m_lock;
  int m_id;
  HRESULT m_startResult;
};

// Creates a new filter at each call. The reference taken around the query keeps the object alive
// meanwhile; the release then leaves the caller's reference as the last one, or destroys the
// filter if the query failed.
HRESULT BindIdFilter(int id, HRESULT startResult, REFIID riid, void** ppv) {
  auto* filter = new CIdFilter(id, startResult);
  filter->NonDelegatingAddRef();
  HRESULT hr = filter->NonDelegatingQueryInterface(riid, ppv);
  filter->NonDelegatingRelease();
  return hr;
}

// Returns -1 for a null filter, a failed class ID query or a foreign class. The ID comparison must
// come before the cast, because static_cast checks nothing at run time.
int IdOf(IBaseFilter* filter) {
  CLSID clsid{};
  if (filter == nullptr || FAILED(filter->GetClassID(&clsid)) || clsid != CLSID_IdFilter) return -1;
  return static_cast<CIdFilter*>(filter)->Id();
}

// A capture class made of the toolkit alone, with its insides reachable.
class CTestCapture : public CCaptureGraph {
 public:
  explicit CTestCapture(ICaptureOwner* owner, Reporting reporting = Reporting::ErrorBox)
      : CCaptureGraph(owner, CCaptureTexts("CTestCapture", "BuildTestGraph"), reporting) {}
  IGraphBuilder* Graph() const { return m_pGraph; }
  DWORD RotCookie() const { return m_dwRegister; }
  // The stored pointer carries a reference of its own. A pointer already held is overwritten
  // without a release, so call this once per capture.
  void UseStreamConfig(IAMStreamConfig* config) {
    config->AddRef();
    m_pAMStreamConfig = config;
  }
  void SetState(int state) { m_nState = state; }
  void OverrideText(CaptureText id, std::string pattern) { m_texts.Override(id, std::move(pattern)); }
  void SetFrameSize(int width, int height) {
    m_nWidth = width;
    m_nHeight = height;
  }
  void UseGrabber(IFramecatch* grabber) {
    grabber->AddRef();
    m_pGrabber = grabber;
  }
  // A windowless renderer with nothing shown yet, as the preview chain leaves it.
  void UseNewRenderer() {
    // A failed ASSERT ends this helper but not the calling test, since gtest's ASSERT macros just
    // return from the current function.
    ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&m_pRenderer)),
              S_OK);
    IVMRFilterConfig9* config = nullptr;
    ASSERT_EQ(m_pRenderer->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config)), S_OK);
    // Windowless mode has to be chosen before the windowless control is asked for, as VMR-9 offers
    // that interface in this mode.
    ASSERT_EQ(config->SetRenderingMode(VMR9Mode_Windowless), S_OK);
    config->Release();
    ASSERT_EQ(m_pRenderer->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(&m_pWindowlessControl)),
              S_OK);
  }
  // Needs SetUpGraph first, since m_pGraph is used unchecked. The graph takes its own reference,
  // so the caller still has to release the one it holds.
  bool AddSource(IBaseFilter* filter) { return SUCCEEDED(m_pGraph->AddFilter(filter, u"Source")); }
};

// Registers a device list for one category and removes it by token when the scope ends. The lambda
// owns a copy of the entries, so the list does not depend on the caller's vector.
class DeviceCategoryScope {
 public:
  DeviceCategoryScope(REFGUID category, std::vector<DeviceEntry> entries)
      : m_token(RegisterDeviceCategoryProvider(category, [entries] { return entries; })) {}
  ~DeviceCategoryScope() { UnregisterDeviceCategoryProvider(m_token); }

 private:
  int m_token;
};

DeviceEntry IdDevice(std::string friendly, std::string description, std::string path, int id,
                     HRESULT startResult = S_OK) {
  return {std::move(friendly), std::move(description), std::move(path),
          [id, startResult](REFIID riid, void** ppv) { return BindIdFilter(id, startResult, riid, ppv); }};
}

// "Front camera" and the path ending in usb-cam1 both lead to the second entry and so to id 1. A
// text that matches nothing returns E_FAIL, leaves the pointer null and opens no box.
TEST(CaptureGraph, FindsDevicesByExactNameDescriptionOrPath) {
  DeviceCategoryScope cameras(CLSID_VideoInputDeviceCategory,
                              {IdDevice("USB Camera", "", "/dev/v4l/by-id/usb-cam0", 0),
                               IdDevice("Webcam", "Front camera", "/dev/v4l/by-id/usb-cam1", 1)});
  struct Case {
    const char* name;
    HRESULT result;
    int id;
  };
  const Case cases[] = {
      {"USB Camera", S_OK, 0},
      {"Webcam", S_OK, 1},
      {"Front camera", S_OK, 1},
      {"/dev/v4l/by-id/usb-cam1", S_OK, 1},
      {"webcam", E_FAIL, -1},      // case counts
      {"USB Camera ", E_FAIL, -1}, // so does every character
  };
  CFakeCaptureOwner owner;
  CTestCapture capture(&owner);
  for (const Case& c : cases) {
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(capture.FindWebCam(&filter, c.name), c.result) << c.name;
    EXPECT_EQ(IdOf(filter), c.id) << c.name;
    SafeRelease(filter);
  }
  EXPECT_TRUE(owner.boxes.empty());
}

// No devices are registered for the compressor category here. That counts as success with a null
// filter, unlike a name missing among listed cameras, so a caller has to check the pointer as well
// as the result.
TEST(CaptureGraph, EmptyCategoryGivesNoFilterAndNoFailure) {
  CFakeCaptureOwner owner;
  CTestCapture capture(&owner);
  IBaseFilter* filter = nullptr;
  EXPECT_TRUE(SUCCEEDED(capture.FindDevice(CLSID_VideoCompressorCategory, &filter, "anything")));
  EXPECT_EQ(filter, nullptr);
  EXPECT_TRUE(owner.boxes.empty());
}

// Hands out a fresh copy of one video format on every GetFormat and keeps what SetFormat received.
class CFakeStreamConfig : public IAMStreamConfig {
 public:
  CFakeStreamConfig(const GUID& formatType, ULONG formatSize) : m_formatType(formatType), m_formatSize(formatSize) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++m_refs; }
  // The count starts at 1 for the test's own object on the stack, and reaching zero deletes
  // nothing.
  ULONG Release() override { return --m_refs; }
  HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override {
    // The media type and its format block both come from the COM task allocator, because the
    // receiver of GetFormat owns them and frees them.
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    *pmt = AM_MEDIA_TYPE{};
    pmt->majortype = MEDIATYPE_Video;
    pmt->subtype = MEDIASUBTYPE_RGB24;
    pmt->formattype = m_formatType;
    pmt->cbFormat = m_formatSize;
    pmt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(m_formatSize));
    std::memset(pmt->pbFormat, 0, m_formatSize);
    *ppmt = pmt;
    return S_OK;
  }
  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override {
    ++setCalls;
    // Reads the frame interval behind two 16-byte rectangles and two 4-byte numbers: 16 + 16 + 4 +
    // 4 = 40. The four video formats in the test share this beginning, so one copy serves them
    // all.
    std::memcpy(&setInterval, pmt->pbFormat + 40, sizeof setInterval);
    return setResult;
  }
  HRESULT GetNumberOfCapabilities(int*, int*) override { return E_NOTIMPL; }
  HRESULT GetStreamCaps(int, AM_MEDIA_TYPE**, BYTE*) override { return E_NOTIMPL; }

  int setCalls = 0;
  REFERENCE_TIME setInterval = 0;
  HRESULT setResult = S_OK;

 private:
  GUID m_formatType;
  ULONG m_formatSize;
  ULONG m_refs = 1;
};

// The interval counts units of 100 ns, so it is 10,000,000 divided by the rate with the fraction
// dropped: 30 gives 333333, 7 gives 1428571 and 60 gives 166666. Each video format kind also has a
// row one byte below its full size, which must be refused before SetFormat. A paused graph accepts
// a new rate, a running one does not.
TEST(CaptureGraph, SetFrameRateWritesTheIntervalOfEveryVideoFormatKind) {
  struct Case {
    const GUID* formatType;
    ULONG size;
    int fps;
    int state;
    bool result;
    REFERENCE_TIME interval;  // 0: SetFormat is not called
    const char* box;          // "" for none
  };
  const Case cases[] = {
      {&FORMAT_VideoInfo, 88, 30, CCaptureGraph::kStopped, true, 333333, ""},
      {&FORMAT_VideoInfo, 88, 25, CCaptureGraph::kPaused, true, 400000, ""},
      {&FORMAT_VideoInfo, 87, 25, CCaptureGraph::kStopped, false, 0, "CTestCapture::SetFrameRate - cannoet define video format"},
      {&FORMAT_MPEGVideo, 104, 7, CCaptureGraph::kStopped, true, 1428571, ""},
      {&FORMAT_MPEGVideo, 103, 7, CCaptureGraph::kStopped, false, 0, "CTestCapture::SetFrameRate - cannoet define video format"},
      {&FORMAT_MPEG2Video, 136, 60, CCaptureGraph::kStopped, true, 166666, ""},
      {&FORMAT_MPEG2Video, 135, 60, CCaptureGraph::kStopped, false, 0, "CTestCapture::SetFrameRate - cannoet define video format"},
      {&FORMAT_VideoInfo2, 112, 1, CCaptureGraph::kStopped, true, 10000000, ""},
      {&FORMAT_VideoInfo2, 111, 1, CCaptureGraph::kStopped, false, 0, "CTestCapture::SetFrameRate - cannoet define video format"},
      {&FORMAT_WaveFormatEx, 200, 25, CCaptureGraph::kStopped, false, 0, "CTestCapture::SetFrameRate - cannoet define video format"},
      {&FORMAT_VideoInfo, 88, 25, CCaptureGraph::kRunning, false, 0, "Stop graph"},
      // No rate (settings or a clip that says nothing) is refused before anything divides by it.
      {&FORMAT_VideoInfo, 88, 0, CCaptureGraph::kStopped, false, 0, "CTestCapture::SetFrameRate - frame rate 0"},
      {&FORMAT_VideoInfo, 88, -5, CCaptureGraph::kStopped, false, 0, "CTestCapture::SetFrameRate - frame rate -5"},
  };
  for (const Case& c : cases) {
    CFakeCaptureOwner owner;
    CFakeStreamConfig config(*c.formatType, c.size);
    {
      // The inner scope destroys the capture before the checks below, so a box raised during its
      // teardown would show up in LastBox too.
      CTestCapture capture(&owner);
      capture.UseStreamConfig(&config);
      capture.SetState(c.state);
      EXPECT_EQ(capture.SetFrameRate(c.fps), c.result) << c.size << " " << c.fps;
      capture.SetState(CCaptureGraph::kStopped);
    }
    EXPECT_EQ(config.setCalls, c.interval != 0 ? 1 : 0) << c.size;
    if (c.interval != 0) {
      EXPECT_EQ(config.setInterval, c.interval) << c.size;
    }
    EXPECT_EQ(owner.LastBox(), c.box) << c.size << " " << c.fps;
  }
}

// Lists RGB24 capabilities of the given sizes (a size of 0 x 0 cannot be read) and keeps the size set last.
class CCapabilityList : public IAMStreamConfig {
 public:
  explicit CCapabilityList(std::vector<std::pair<int, int>> sizes) : m_sizes(std::move(sizes)) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }
  HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override {
    *ppmt = VideoType(640, 480);
    return S_OK;
  }
  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat);
    setSize = {vih->bmiHeader.biWidth, vih->bmiHeader.biHeight};
    return S_OK;
  }
  HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override {
    *piCount = static_cast<int>(m_sizes.size());
    *piSize = 128;
    return S_OK;
  }
  HRESULT GetStreamCaps(int i, AM_MEDIA_TYPE** ppmt, BYTE*) override {
    const auto [width, height] = m_sizes[static_cast<size_t>(i)];
    if (width == 0) return E_FAIL;
    *ppmt = VideoType(width, height);
    return S_OK;
  }

  std::pair<int, int> setSize{0, 0};

 private:
  static AM_MEDIA_TYPE* VideoType(int width, int height) {
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    *pmt = AM_MEDIA_TYPE{};
    pmt->majortype = MEDIATYPE_Video;
    pmt->subtype = MEDIASUBTYPE_RGB24;
    pmt->formattype = FORMAT_VideoInfo;
    pmt->cbFormat = sizeof(VIDEOINFOHEADER);
    pmt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    auto* vih = new (pmt->pbFormat) VIDEOINFOHEADER{};
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biPlanes = 1;
    return pmt;
  }
  std::vector<std::pair<int, int>> m_sizes;
  ULONG m_refs = 1;
};

// 800 x 600 misses the wanted size by 160 and 120, 640 x 360 by 0 and 120. As the best match
// stands behind the unreadable entry, the preview has to read on past it. The recording gives up
// and sets nothing, although a readable 800 x 600 comes earlier in the list.
TEST(CaptureGraph, ClosestCapabilityIsSetAndAnUnreadableOneIsPassedOverOrEndsARecordingSource) {
  // 640 x 480 wanted: 640 x 360 is closest; the unreadable entry in between is never chosen.
  const std::vector<std::pair<int, int>> sizes = {{800, 600}, {0, 0}, {640, 360}};
  {
    CFakeCaptureOwner owner;
    CCapabilityList caps(sizes);
    CTestCapture preview(&owner);
    preview.UseStreamConfig(&caps);
    preview.SetClosestResolution(640, 480);
    EXPECT_EQ(caps.setSize, std::make_pair(640, 360));
    EXPECT_TRUE(owner.boxes.empty());
    EXPECT_TRUE(owner.logs.empty());
  }
  {
    CFakeCaptureOwner owner;
    CCapabilityList caps(sizes);
    CTestCapture recording(&owner, CCaptureGraph::Reporting::ErrorText);
    recording.OverrideText(CaptureText::CapabilityRead, "{C} cannot read a capability");
    recording.UseStreamConfig(&caps);
    recording.SetClosestResolution(640, 480);
    EXPECT_EQ(caps.setSize, std::make_pair(0, 0)) << "nothing set after the error";
    EXPECT_TRUE(recording.HasError());
    EXPECT_EQ(recording.ErrorText(), "CTestCapture cannot read a capability");
  }
}

TEST(CaptureGraph, RefusedFrameRateIsReportedWithItsCode) {
  CFakeCaptureOwner owner;
  CFakeStreamConfig config(FORMAT_VideoInfo, 88);
  config.setResult = E_INVALIDARG;
  CTestCapture capture(&owner);
  capture.UseStreamConfig(&config);
  EXPECT_FALSE(capture.SetFrameRate(30));
  EXPECT_EQ(owner.LastBox(), "CTestCapture::SetFrameRate - m_pAMStreamConfigVideo->SetFormat(&pmt) -error 0x80070057");
}

// The start result travels from the filter through the graph to PlayVideo. The in-use code gets a
// plain sentence, E_FAIL is shown as 0x80004005, and in both cases the state stays stopped.
TEST(CaptureGraph, BusyDeviceGivesItsOwnBoxAndOtherRefusalsTheirCode) {
  DeviceCategoryScope cameras(CLSID_VideoInputDeviceCategory,
                              {IdDevice("Busy Camera", "", "", 7, kDeviceInUse), IdDevice("Broken Camera", "", "", 8, E_FAIL),
                               IdDevice("Good Camera", "", "", 9)});
  struct Case {
    const char* device;
    bool plays;
    const char* box;
  };
  const Case cases[] = {
      {"Busy Camera", false, "The device has been captured by other app or is not functioning."},
      {"Broken Camera", false, "CTestCapture::PlayVideo() - m_pMediaControlVideo->Run() error 0x80004005"},
      {"Good Camera", true, ""},
  };
  for (const Case& c : cases) {
    CFakeCaptureOwner owner;
    CTestCapture capture(&owner);
    ASSERT_TRUE(capture.SetUpGraph(true));
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(capture.FindWebCam(&filter, c.device), S_OK);
    ASSERT_TRUE(capture.AddSource(filter));
    filter->Release();
    EXPECT_EQ(capture.PlayVideo(), c.plays) << c.device;
    EXPECT_EQ(capture.State(), c.plays ? CCaptureGraph::kRunning : CCaptureGraph::kStopped) << c.device;
    EXPECT_EQ(owner.LastBox(), c.box) << c.device;
    if (c.plays) {
      EXPECT_TRUE(capture.Pause());
      EXPECT_EQ(capture.State(), CCaptureGraph::kPaused);
      EXPECT_TRUE(capture.Play());
      EXPECT_EQ(capture.State(), CCaptureGraph::kRunning);
    }
  }
}

// The test rebuilds the name under which the graph is entered in the running object table, then
// asks for it while the capture lives and again after it is gone.
TEST(CaptureGraph, GraphIsPublishedWhileItLivesAndEmptiedOnRelease) {
  CFakeCaptureOwner owner;
  IRunningObjectTable* rot = nullptr;
  ASSERT_EQ(GetRunningObjectTable(0, &rot), S_OK);
  IMoniker* name = nullptr;
  {
    CTestCapture capture(&owner);
    ASSERT_TRUE(capture.SetUpGraph(true));
    EXPECT_NE(capture.RotCookie(), 0u);
    // The name holds the low 32 bits of the graph's IUnknown address and the process id, each as
    // eight hex digits; process 4660 appears as 00001234. With the terminator that takes 34 of the
    // 64 characters.
    char text[64];
    std::snprintf(text, sizeof text, "FilterGraph %08x pid %08x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(static_cast<IUnknown*>(capture.Graph()))),
                  static_cast<unsigned>(getpid()));
    std::u16string wide(text, text + std::strlen(text));
    ASSERT_EQ(CreateItemMoniker(u"!", wide.c_str(), &name), S_OK);
    EXPECT_EQ(rot->IsRunning(name), S_OK);

    CIdFilter* filter = new CIdFilter(1, S_OK);
    // A new filter has no reference yet. This one protects it until the graph has taken its own,
    // after which the graph alone keeps it.
    filter->NonDelegatingAddRef();
    ASSERT_TRUE(capture.AddSource(filter));
    filter->NonDelegatingRelease();
    // A second set-up reuses the graph, emptied, and keeps its entry.
    DWORD cookie = capture.RotCookie();
    ASSERT_TRUE(capture.SetUpGraph(true));
    EXPECT_EQ(capture.RotCookie(), cookie);
    IEnumFilters* filters = nullptr;
    ASSERT_EQ(capture.Graph()->EnumFilters(&filters), S_OK);
    IBaseFilter* left = nullptr;
    EXPECT_EQ(filters->Next(1, &left, nullptr), S_FALSE);
    filters->Release();
  }
  EXPECT_EQ(rot->IsRunning(name), S_FALSE);
  name->Release();
  rot->Release();
}

// Records the zoom requests a frame tap receives.
class CZoomRecorder : public IFramecatch {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }
  void SetCallback(GrabberFrameCallback, void*) override {}
  void SetFlag(BOOL) override {}
  void SetOutputSize(int, int) override {}
  void SetInputSize(int, int) override {}
  void GetInputSize(SIZE*) override {}
  double GetTime() override { return 0; }
  CEvent* GetEvent() override { return nullptr; }
  int GetFrameRate() override { return 0; }
  CCriticalSection* GetLock() override { return nullptr; }
  void EnableOutputCopy() override {}
  void DisableOutputCopy() override {}
  void SetRGB32(BOOL) override {}
  void SetTimeOffset(int) override {}
  void Zoom(int x, int y, int interpolation, BOOL zoomIn) override { zooms.push_back({x, y, interpolation, zoomIn}); }
  void Pan(int) override {}

  std::vector<std::vector<int>> zooms;

 private:
  ULONG m_refs = 1;
};

// The point is scaled on each axis. A 1280 x 720 frame in a 640 x 360 window gives a factor of 2,
// so (320, 90) becomes (640, 180) and (639, 359) becomes (1278, 718). The two refused calls leave
// no entry in the grabber's list, and only the paused zoom makes the owner click.
TEST(CaptureGraph, ZoomPointIsTakenFromTheWindowToTheFrameAndAPausedPictureIsRefreshed) {
  CFakeCaptureOwner owner;
  CZoomRecorder grabber;
  CTestCapture capture(&owner);
  EXPECT_FALSE(capture.Zoom(1, TRUE, 640, 360, 10, 10)) << "no grabber yet";
  capture.UseGrabber(&grabber);
  capture.SetFrameSize(1280, 720);
  EXPECT_FALSE(capture.Zoom(1, TRUE, 0, 360, 10, 10)) << "a window without width";
  capture.SetState(CCaptureGraph::kRunning);
  EXPECT_TRUE(capture.Zoom(2, TRUE, 640, 360, 320, 90));
  EXPECT_EQ(owner.pausePlayClicks, 0);
  capture.SetState(CCaptureGraph::kPaused);
  EXPECT_TRUE(capture.Zoom(0, FALSE, 640, 360, 639, 359));
  EXPECT_EQ(owner.pausePlayClicks, 1);
  EXPECT_EQ(grabber.zooms, (std::vector<std::vector<int>>{{640, 180, 2, TRUE}, {1278, 718, 0, FALSE}}));
  capture.SetState(CCaptureGraph::kStopped);
}

// The first half has no renderer, the second a real one without a picture, where a repaint counts
// as success but an unsuitable banner is still refused.
TEST(CaptureGraph, PreviewCallsBeforeAnythingIsShownAreLoggedNotBoxed) {
  CFakeCaptureOwner owner;
  CTestCapture capture(&owner);
  // Pixels for a 4 x 2 banner at 3 bytes each, 24 bytes in all. The 641 x 2 size tried below would
  // run past the array, so it has to be refused before pixels are read.
  const BYTE banner[4 * 2 * 3] = {};
  // Without a renderer every preview call declines, and only the position asks for a box.
  EXPECT_FALSE(capture.RepaintVideo(nullptr));
  EXPECT_FALSE(capture.AddAd(banner, SIZE{4, 2}, RECT{0, 0, 640, 360}));
  EXPECT_EQ(owner.LastLog(), "CTestCapture::AddAD() - failed init.");
  EXPECT_FALSE(capture.RemoveAD());
  EXPECT_EQ(owner.LastLog(), "CTestCapture::RemoveAD() - failed init.");
  EXPECT_FALSE(capture.SettVideoPosition(RECT{0, 0, 640, 360}));
  EXPECT_EQ(owner.LastBox(), "CTestCapture::SettVideoPosition()- error: VMR not init");

  capture.UseNewRenderer();
  // Nothing rendered yet: a repaint is no failure, only a log line.
  owner.boxes.clear();
  EXPECT_TRUE(capture.RepaintVideo(nullptr));
  EXPECT_EQ(owner.LastLog(), "CTestCapture::RepaintVideo()- m_pIVMRWindowlessControl->RepaintVideo(hwnd)error 0x8004020c");
  EXPECT_TRUE(owner.boxes.empty());
  // A banner larger than the preview, or empty, is refused with its size.
  EXPECT_FALSE(capture.AddAd(banner, SIZE{641, 2}, RECT{0, 0, 640, 360}));
  EXPECT_EQ(owner.LastLog(), "CTestCapture::AddAd()-  error: failed ad size 641x2");
  EXPECT_FALSE(capture.AddAd(banner, SIZE{0, 2}, RECT{0, 0, 640, 360}));
  EXPECT_EQ(owner.LastLog(), "CTestCapture::AddAd()-  error: failed ad size 0x2");
  EXPECT_TRUE(capture.AddAd(banner, SIZE{4, 2}, RECT{0, 0, 640, 360}));
  EXPECT_TRUE(capture.RemoveAD());
  EXPECT_TRUE(owner.boxes.empty());
}

// Each row gets one step further: no such library, a library without the expected function, and a
// library that does not supply the class. By default the last is logged and the others open a box;
// with ErrorText all three end in the stored text.
TEST(CaptureGraph, LibraryLoadFailuresAreReportedTheWayTheClassReports) {
  struct Case {
    const char* file;
    CLSID clsid;
    HRESULT result;
    const char* text;
    bool logged;  // video classes: log instead of box
  };
  const Case cases[] = {
      {"NoSuchFilter.ax", CLSID_OrnFramecatchFilter, E_FAIL,
       "CTestCapture::CreateObjectFromPath()- LoadLibrary(NoSuchFilter.ax) error 0x7e", false},
      {"libornplatform.so", CLSID_OrnFramecatchFilter, E_FAIL,
       "CTestCapture::CreateObjectFromPath()- GetProcAddress(m_hLib) error 0x7f", false},
      {"Framecatch.ax", CLSID_IdFilter, CLASS_E_CLASSNOTAVAILABLE,
       "CTestCapture::CreateObjectFromPath()-  CLASS_E_CLASSNOTAVAILABLE ClassFactory cannot supply requested class.",
       true},
  };
  for (const Case& c : cases) {
    CFakeCaptureOwner owner;
    CTestCapture video(&owner);
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(video.CreateObjectFromPath(c.clsid, c.file, nullptr, &filter), c.result) << c.file;
    EXPECT_EQ(filter, nullptr);
    EXPECT_EQ(c.logged ? owner.LastLog() : owner.LastBox(), c.text) << c.file;

    CTestCapture recording(&owner, CCaptureGraph::Reporting::ErrorText);
    owner.boxes.clear();
    EXPECT_EQ(recording.CreateObjectFromPath(c.clsid, c.file, nullptr, &filter), c.result) << c.file;
    EXPECT_TRUE(recording.HasError());
    EXPECT_EQ(recording.ErrorText(), c.text);
    EXPECT_TRUE(owner.boxes.empty());
  }
}

// The test gives up its own reference to the filter before it probes, so the library is then held
// by the capture and its graph. The last check needs nothing else in the process to keep the
// library open.
TEST(CaptureGraph, LoadedLibraryStaysUntilTheGraphIsGone) {
  CFakeCaptureOwner owner;
  auto loaded = [] {
    // RTLD_NOLOAD returns a handle only for a library already in the process, so the probe never
    // loads one itself.
    void* handle = dlopen(MapModuleFileName("Framecatch.ax").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
      std::string path = GetModuleFolder() + "/" + MapModuleFileName("Framecatch.ax");
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    // A successful dlopen adds a reference even with RTLD_NOLOAD; without this dlclose the probe
    // would keep the library loaded and the final check would fail.
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
  };
  {
    CTestCapture capture(&owner);
    ASSERT_TRUE(capture.SetUpGraph(true));
    IBaseFilter* grabber = nullptr;
    HMODULE module = nullptr;
    ASSERT_EQ(capture.CreateObjectFromPath(CLSID_OrnFramecatchFilter, "Framecatch.ax", &module, &grabber), S_OK);
    EXPECT_NE(module, nullptr);
    ASSERT_TRUE(capture.AddSource(grabber));
    EXPECT_NE(CCaptureGraph::GetInPin(grabber), nullptr);
    EXPECT_NE(CCaptureGraph::GetOutPin(grabber), nullptr);
    grabber->Release();
    EXPECT_TRUE(loaded());
  }
  EXPECT_FALSE(loaded());
}
}  // namespace
