// The webcam graph on the test webcams: registered video input devices with RGB24, YUY2 and MJPG formats
// at several sizes, Framecatch created by its class id, and the windowless renderer offscreen (the owner
// gives no preview window). Frames reach the camera feed's sink and, through it, a recording virtual
// camera device.
#include "ornvis/engine/WebcamCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ornvis/engine/FeedState.h"
#include "platform/com/InprocServer.h"
#include "platform/com/TaskMemory.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/registry/Registry.h"
#include "tests/ornvis/engine/FakeCaptureOwner.h"
#include "tests/ornvis/engine/RendererImage.h"
#include "tests/ornvis/engine/testwebcam/TestWebcam.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"

namespace {
constexpr char kBusyText[] = "The device has been captured by other app or is not functioning.";

// The webcam graph with the connection of the webcam and the renderer's picture in reach.
class CInspectedWebcam : public CWebcamCapture {
 public:
  using CWebcamCapture::CWebcamCapture;

  struct Connection {
    GUID subtype{};
    LONG width = 0;
    LONG height = 0;
  };
  Connection WebcamConnection() const {
    Connection c;
    IPin* pin = m_pSource != nullptr ? GetOutPin(m_pSource) : nullptr;
    AM_MEDIA_TYPE mt{};
    if (pin == nullptr || FAILED(pin->ConnectionMediaType(&mt))) return c;
    c.subtype = mt.subtype;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
      const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
      c.width = vih->bmiHeader.biWidth;
      c.height = vih->bmiHeader.biHeight;
    }
    FreeMediaType(mt);
    return c;
  }

  // The renderer's newest picture: header, then 32-bit bottom-up rows. Empty before the first.
  std::vector<BYTE> PreviewImage(BITMAPINFOHEADER* header) const {
    return ReadRendererImage(m_pWindowlessControl, header);
  }
};

class WebcamCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterPlugin("Framecatch.ax"));
    ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax"));
    // libavcodec goes with the decoder when the last graph frees it and leaves its one-time tables behind;
    // the tests keep it loaded so that the leak checker looks at the graphs only.
    static HMODULE decoder = LoadLibrary("OrnVideo.ax");
    ASSERT_NE(decoder, nullptr);
    m_feed.m_fnFindCamera = [this] { return &m_camera; };
    m_owner.feed = &m_feed;
  }
  void TearDown() override { m_feed.m_pVirtualCamera.exchange(nullptr); }

  // Waits for frames beyond those the camera had, then checks the newest against the picture.
  void ExpectFramesShowPicture(int tolerance, const std::string& label) {
    const int before = m_camera.Count();
    ASSERT_TRUE(WaitUntil([&] { return m_camera.Count() > before + 1; })) << label << ": no frames";
    const std::vector<BYTE> frame = m_camera.Last();
    ExpectTestPicture(frame.data(), m_camera.Width(), m_camera.Height(), 3, m_camera.Width() * 3, tolerance, label);
  }

  CFakeCaptureOwner m_owner;
  FeedState m_feed;
  CRecordingCamera m_camera;
};
}  // namespace

TEST_F(WebcamCaptureTest, ChoosesTheListedSizeOrTheSmallestAndConnectsItsRgbFormat) {
  struct Case {
    int wantedWidth, wantedHeight;
    int width, height;
  };
  const Case cases[] = {
      {640, 480, 640, 480},
      {1280, 720, 1280, 720},
      {800, 600, 320, 240},  // not offered: the smallest listed size
      {160, 120, 320, 240},  // offered, but below the smallest size the program lists
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.wantedWidth) + "x" + std::to_string(c.wantedHeight);
    CFakeCaptureOwner owner;
    owner.feed = &m_feed;
    CInspectedWebcam webcam(&owner, c.wantedWidth, c.wantedHeight, 25, nullptr, "Ornvis Test Webcam");
    ASSERT_TRUE(webcam.Ready()) << label << ": " << owner.LastBox();
    const std::vector<Resolution> listed = {{320, 240}, {640, 480}, {1280, 720}};
    EXPECT_EQ(webcam.Resolutions(), listed) << label;
    EXPECT_EQ(webcam.Width(), c.width) << label;
    EXPECT_EQ(webcam.Height(), c.height) << label;
    ASSERT_FALSE(owner.savedFormats.empty()) << label;
    EXPECT_EQ(owner.savedFormats.back(), (std::vector<int>{c.width, c.height, 25})) << label;
    const auto connection = webcam.WebcamConnection();
    EXPECT_EQ(connection.subtype, MEDIASUBTYPE_RGB24) << label;
    EXPECT_EQ(connection.width, c.width) << label;
    EXPECT_EQ(connection.height, c.height) << label;
    EXPECT_TRUE(owner.boxes.empty()) << label << ": " << owner.LastBox();
  }
}

TEST_F(WebcamCaptureTest, FramesReachTheSinkAndThePreviewUprightAndStopWhilePaused) {
  CInspectedWebcam webcam(&m_owner, 640, 480, 30, nullptr, "Ornvis Test Webcam");
  ASSERT_TRUE(webcam.Ready()) << m_owner.LastBox();
  ASSERT_TRUE(webcam.PlayVideo()) << m_owner.LastBox();
  EXPECT_EQ(webcam.State(), CCaptureGraph::kRunning);
  ExpectFramesShowPicture(4, "running");

  BITMAPINFOHEADER header{};
  std::vector<BYTE> preview;
  ASSERT_TRUE(WaitUntil([&] { return !(preview = webcam.PreviewImage(&header)).empty(); }));
  // The owner's preview area is 640x480: the picture fills it.
  ASSERT_EQ(header.biWidth, 640);
  ASSERT_EQ(header.biHeight, 480);
  ExpectTestPicture(preview.data(), 640, 480, 4, 640 * 4, 4, "preview");

  ASSERT_TRUE(webcam.Pause()) << m_owner.LastBox();
  EXPECT_EQ(webcam.State(), CCaptureGraph::kPaused);
  // Frames on their way when the pause came may still arrive; then nothing more.
  int settled = -1;
  ASSERT_TRUE(WaitUntil([&] {
    const int now = m_camera.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    settled = m_camera.Count();
    return settled == now;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(m_camera.Count(), settled) << "frames flow while paused";

  ASSERT_TRUE(webcam.Play()) << m_owner.LastBox();
  EXPECT_EQ(webcam.State(), CCaptureGraph::kRunning);
  ExpectFramesShowPicture(4, "played again");
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(WebcamCaptureTest, YuvCameraIsConvertedOnTheWayToTheGrabber) {
  CInspectedWebcam webcam(&m_owner, 640, 480, 30, nullptr, "Ornvis YUY2 Webcam");
  ASSERT_TRUE(webcam.Ready()) << m_owner.LastBox();
  EXPECT_EQ(webcam.WebcamConnection().subtype, MEDIASUBTYPE_YUY2);
  EXPECT_EQ(webcam.ChosenCodec(), -1) << "the decoder is not needed";
  ASSERT_TRUE(webcam.PlayVideo()) << m_owner.LastBox();
  ExpectFramesShowPicture(12, "YUY2");
}

TEST_F(WebcamCaptureTest, BusyCameraFailsToPlayWithTheDeviceText) {
  CInspectedWebcam webcam(&m_owner, 640, 480, 30, nullptr, "Ornvis Busy Webcam");
  ASSERT_TRUE(webcam.Ready()) << m_owner.LastBox();
  EXPECT_FALSE(webcam.PlayVideo());
  EXPECT_FALSE(webcam.Ready());
  EXPECT_EQ(m_owner.boxes, std::vector<std::string>{kBusyText});
  EXPECT_NE(webcam.State(), CCaptureGraph::kRunning);
}

TEST_F(WebcamCaptureTest, CompressedCamerasAreDecodedInto32BitFrames) {
  struct Case {
    const char* name;
    int width, height;
    int codec;
    GUID subtype;
    int tolerance;
  };
  const Case cases[] = {
      {"Ornvis MJPG Webcam", 640, 480, static_cast<int>(kFourccMjpg), MEDIASUBTYPE_MJPG, 24},
      {"Ornvis MJPG Webcam", 1280, 720, static_cast<int>(kFourccMjpg), MEDIASUBTYPE_MJPG, 24},
      // MJPEG at exactly the wanted size wins over YUY2 that only shares the width.
      {"Ornvis Mixed Webcam", 640, 480, static_cast<int>(kFourccMjpg), MEDIASUBTYPE_MJPG, 24},
      // H264 cannot be decoded from a camera; MJPEG at the same size can.
      {"Ornvis H264 MJPG Webcam", 640, 480, static_cast<int>(kFourccMjpg), MEDIASUBTYPE_MJPG, 24},
      // Any YUV layout beats MJPEG, whichever comes first.
      {"Ornvis YVYU Webcam", 640, 480, static_cast<int>(kFourccYvyu), FourccSubtype(kFourccYvyu), 12},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.name) + " " + std::to_string(c.width);
    CFakeCaptureOwner owner;
    owner.feed = &m_feed;
    m_camera.Want(c.width, c.height);  // the picture as it is, not letterboxed
    CInspectedWebcam webcam(&owner, c.width, c.height, 30, nullptr, c.name);
    ASSERT_TRUE(webcam.Ready()) << label << ": " << owner.LastBox();
    EXPECT_EQ(webcam.ChosenCodec(), c.codec) << label;
    const auto connection = webcam.WebcamConnection();
    EXPECT_EQ(connection.subtype, c.subtype) << label;
    EXPECT_EQ(connection.width, c.width) << label;
    EXPECT_EQ(owner.savedFormats.back(), (std::vector<int>{c.width, c.height, 30})) << label;
    EXPECT_TRUE(owner.boxes.empty()) << label << ": " << owner.LastBox();
    ASSERT_FALSE(owner.logs.empty()) << label;
    EXPECT_EQ(owner.logs.front(),
              "CWebcamCapture::BuildWebcamVideoGraph() - No combination of intermediate filters could be found to "
              "make the connection (err=0x800402170). Try another way for connect.")
        << label;
    ASSERT_TRUE(webcam.PlayVideo()) << label << ": " << owner.LastBox();
    ExpectFramesShowPicture(c.tolerance, label);
  }
}

TEST_F(WebcamCaptureTest, CameraWithoutYuvOrMjpegListsItsCodesAndIsRefused) {
  struct Case {
    const char* name;
    int result;
    const char* codes;
  };
  const Case cases[] = {
      {"Ornvis H264 Webcam", 255, "0x34363248\n"},
      {"Ornvis H264 MJPG Webcam", 1, "0x34363248\n0x47504a4d\n"},
  };
  for (const Case& c : cases) {
    CFakeCaptureOwner owner;
    owner.feed = &m_feed;
    CInspectedWebcam webcam(&owner, 640, 480, 30, nullptr, c.name);
    owner.logs.clear();
    owner.boxes.clear();
    EXPECT_EQ(webcam.GetTypeCodecs(640, 480), c.result) << c.name;
    ASSERT_FALSE(owner.logs.empty()) << c.name;
    EXPECT_EQ(owner.logs.front(),
              std::string("CWebcamCapture::GetTypeCodecs()- No suitable YUV format for that camera.\n"
                          "Available coding formats:\n") +
                  c.codes)
        << c.name;
  }
}

TEST_F(WebcamCaptureTest, FailedBuildsTellWhatWasMissing) {
  // A class registered with a library that is not there, as after a broken installation.
  auto breakFramecatch = [] {
    RegSetString(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(CLSID_OrnFramecatchFilter) + "\\InprocServer32", "",
                 "/nonexistent/Framecatch.so");
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"No Such Webcam", [] {}, {}},  // a missing device is the owner's to tell
      {"ornvis test webcam", [] {}, {}},  // names match with case
      {"Ornvis H264 Webcam", [] {}, {"CWebcamCapture::GetTypeCodecs()- No suitable formats for that camera."}},
      // Its only YUV format is offered at another height than the size asked for.
      {"Ornvis H264 YUY2 Webcam", [] {}, {"CWebcamCapture::BuildWebcamVideoGraphMJPEG()- Cannot set the reolution: 640"}},
      {"Ornvis Test Webcam",
       breakFramecatch,
       {"CWebcamCapture::BuildWebcamVideoGraph() - CoCreateInstance(CLSID_OrnFramecatchFilter) error 0x800401F8"}},
  };
  for (const Case& c : cases) {
    c.arrange();
    CFakeCaptureOwner owner;
    owner.feed = &m_feed;
    CInspectedWebcam webcam(&owner, 640, 480, 30, nullptr, c.name);
    EXPECT_FALSE(webcam.Ready()) << c.name;
    EXPECT_EQ(owner.boxes, c.boxes) << c.name;
  }
}

TEST_F(WebcamCaptureTest, CameraThatCannotListItsFormatsIsBuiltAtTheSizeItSends) {
  CInspectedWebcam webcam(&m_owner, 800, 600, 25, nullptr, "Ornvis Odd Caps Webcam");
  ASSERT_TRUE(webcam.Ready()) << m_owner.LastBox();
  EXPECT_TRUE(webcam.Resolutions().empty());
  EXPECT_EQ(webcam.Width(), 640);
  EXPECT_EQ(webcam.Height(), 480);
  EXPECT_EQ(m_owner.savedFormats.back(), (std::vector<int>{640, 480, 25}));
  ASSERT_TRUE(webcam.PlayVideo()) << m_owner.LastBox();
  ExpectFramesShowPicture(4, "unlisted");
}

TEST_F(WebcamCaptureTest, ZeroFrameRateSetsNoFormat) {
  CInspectedWebcam webcam(&m_owner, 640, 480, 30, nullptr, "Ornvis MJPG Webcam");
  ASSERT_TRUE(webcam.Ready()) << m_owner.LastBox();
  EXPECT_FALSE(webcam.SetYUVFormat(640, 480, 0));
}
