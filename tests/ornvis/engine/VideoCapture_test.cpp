// The recording picture source: frames the program publishes in the frame section reach the owner's
// callback through the in-process camera source, and a video input device's frames when one is named,
// at the recording size; failures stay in the error text, and a failed source does not try again.
#include "ornvis/engine/VideoCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "ornvis/engine/FrameSection.h"
#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/DeviceCategory.h"
#include "tests/ornvis/engine/BufferCollector.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"

namespace {
constexpr long kPatienceMs = 20000;  // only for "does not hang"
constexpr const char* kSourceName = "Ornvis Video Filter Recorder";

// Bytes of a bottom-up 24-bit picture whose rows are padded to 4 bytes.
LONG PaddedImageSize(int width, int height) { return ((width * 3 + 3) & ~3) * height; }

// The pixel in the middle of such a picture has this value in all three colours.
bool CentreIs(const std::vector<BYTE>& frame, int width, int height, BYTE value) {
  const size_t at = static_cast<size_t>(height / 2) * static_cast<size_t>((width * 3 + 3) & ~3) +
                    static_cast<size_t>(width / 2) * 3;
  if (frame.size() < at + 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (frame[at + i] < value - 2 || frame[at + i] > value + 2) return false;
  }
  return true;
}

// The program's side of the frame section, in this process.
struct Publisher {
  FrameSectionWriter writer;
  Publisher() { EXPECT_TRUE(OpenFrameMutex(writer)); }
  void Publish(int width, int height, BYTE value) {
    const std::vector<BYTE> frame(static_cast<size_t>(width) * height * 3, value);
    PublishFrame(frame.data(), static_cast<DWORD>(frame.size()), SIZE{width, height}, 25, 1, writer);
  }
};

TEST(VideoCapture, DeliversThePublishedFramesAtTheRecordingSize) {
  Publisher publisher;
  publisher.Publish(640, 480, 40);
  CBufferCollector frames;
  // A width whose rows need padding, and a size the source only offers once it is told.
  constexpr int kWidth = 318;
  constexpr int kHeight = 240;
  CVideoCapture capture(&frames, kWidth, kHeight, 30, &CBufferCollector::Callback, kSourceName, false);
  ASSERT_EQ(capture.StartCapture(), 0) << capture.ErrorText();
  EXPECT_FALSE(capture.HasError());
  EXPECT_EQ(capture.ErrorText(), "");

  auto showing = [&](BYTE value) {
    return [=](const std::vector<BYTE>& frame) { return CentreIs(frame, kWidth, kHeight, value); };
  };
  ASSERT_TRUE(frames.WaitFor(showing(40), kPatienceMs));
  // The feed goes on: a new picture follows. The program publishes at its frame rate, and a frame finds the
  // mutex held by the reader past the writer's short wait now and then (under a slow sanitizer, often): it
  // is dropped and the next one gets through. So this publisher repeats its picture until it is shown.
  bool shown = false;
  for (int tries = 0; tries < 100 && !shown; ++tries) {
    publisher.Publish(640, 480, 200);
    shown = frames.WaitFor(showing(200), kPatienceMs / 100);
  }
  ASSERT_TRUE(shown);
  for (LONG length : frames.Lengths()) EXPECT_EQ(length, PaddedImageSize(kWidth, kHeight));
}

TEST(VideoCapture, RecordsAVideoInputDeviceAtTheRecordingSize) {
  ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
  CBufferCollector frames;
  // The webcam offers 1280x720 first; the recording asks for one of its smaller RGB sizes.
  CVideoCapture capture(&frames, 320, 240, 25, &CBufferCollector::Callback, "Ornvis Test Webcam", true);
  ASSERT_EQ(capture.StartCapture(), 0) << capture.ErrorText();
  ASSERT_TRUE(frames.WaitFor([](const std::vector<BYTE>&) { return true; }, kPatienceMs));
  for (LONG length : frames.Lengths()) EXPECT_EQ(length, PaddedImageSize(320, 240));
  const std::vector<BYTE> frame = frames.Last();
  ExpectTestPicture(frame.data(), 320, 240, 3, 320 * 3, 8, "recorded webcam frame");
}

// A device without pins, for the device lookup.
class CPinlessDevice : public CBaseFilter {
 public:
  CPinlessDevice() : CBaseFilter("pinless device", nullptr, &m_lock, GUID_NULL) {}
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

 private:
  CCritSec m_lock;
};

HRESULT BindPinlessDevice(REFIID riid, void** ppv) {
  auto* filter = new CPinlessDevice();
  filter->NonDelegatingAddRef();
  HRESULT hr = filter->NonDelegatingQueryInterface(riid, ppv);
  filter->NonDelegatingRelease();
  return hr;
}

class DeviceCategoryScope {
 public:
  DeviceCategoryScope(REFGUID category, DeviceEntry entry)
      : m_token(RegisterDeviceCategoryProvider(category, [entry] { return std::vector<DeviceEntry>{entry}; })) {}
  ~DeviceCategoryScope() { UnregisterDeviceCategoryProvider(m_token); }
  DeviceCategoryScope(const DeviceCategoryScope&) = delete;
  DeviceCategoryScope& operator=(const DeviceCategoryScope&) = delete;

 private:
  int m_token;
};

// The program's source looked for under another library name.
class CVideoCaptureFromLibrary : public CVideoCapture {
 public:
  CVideoCaptureFromLibrary(void* context, const std::string& library)
      : CVideoCapture(context, 320, 240, 25, &CBufferCollector::Callback, kSourceName, false) {
    m_strSourceLibrary = library;
  }
};

TEST(VideoCapture, FailuresStayInTheErrorTextAndAreNotRetried) {
  ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
  constexpr const char* kCameraName = "Desk Camera";
  struct Case {
    const char* what;
    std::function<std::unique_ptr<CVideoCapture>(CBufferCollector*)> make;
    const char* text;
    // Makes a second attempt able to get further, so a retry would change the text.
    std::function<std::unique_ptr<DeviceCategoryScope>()> repair;
  };
  const Case cases[] = {
      {"missing library",
       [](CBufferCollector* frames) { return std::make_unique<CVideoCaptureFromLibrary>(frames, "NoFeedgate.ax"); },
       "CVideoCapture::CreateObjectFromPath()- LoadLibrary(NoFeedgate.ax) error 0x7e", nullptr},
      {"unknown device",
       [=](CBufferCollector* frames) {
         return std::make_unique<CVideoCapture>(frames, 640, 480, 25, &CBufferCollector::Callback, kCameraName, true);
       },
       "CVideoCapture::FindWebCam() - no filter",
       [=] {
         return std::make_unique<DeviceCategoryScope>(CLSID_VideoInputDeviceCategory,
                                                      DeviceEntry{kCameraName, "", "", &BindPinlessDevice});
       }},
      {"device held by another program",
       [](CBufferCollector* frames) {
         return std::make_unique<CVideoCapture>(frames, 640, 480, 25, &CBufferCollector::Callback,
                                                "Ornvis Busy Webcam", true);
       },
       "The device has been captured by other app or is not functioning.", nullptr},
      {"frame rate 0",
       [](CBufferCollector* frames) {
         return std::make_unique<CVideoCapture>(frames, 320, 240, 0, &CBufferCollector::Callback, kSourceName, false);
       },
       "CVideoCapture::SetFrameRate - frame rate 0", nullptr},
  };
  for (const Case& c : cases) {
    CBufferCollector frames;
    std::unique_ptr<CVideoCapture> capture = c.make(&frames);
    EXPECT_EQ(capture->StartCapture(), 1) << c.what;
    EXPECT_TRUE(capture->HasError()) << c.what;
    EXPECT_EQ(capture->ErrorText(), c.text) << c.what;
    std::unique_ptr<DeviceCategoryScope> repaired = c.repair ? c.repair() : nullptr;
    EXPECT_EQ(capture->StartCapture(), 1) << c.what;
    EXPECT_EQ(capture->ErrorText(), c.text) << c.what;
    EXPECT_TRUE(frames.Lengths().empty()) << c.what;
  }
}
}  // namespace
