// The webcam preview of the picture-in-picture dialog on the test webcams: the frames reach the dialog with
// the size, stride and orientation the grabber really connected at (so they can be drawn from within their
// buffer), an empty name opens the dialog's first webcam, and a webcam that cannot be opened or run says why
// and is not ready.
#include "ornvis/engine/PiPWebcamCapture.h"

#include <gtest/gtest.h>

#include "tests/ornvis/engine/FakeCaptureOwner.h"
#include "tests/ornvis/engine/FakePreviewSink.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"

namespace {
class PiPWebcamCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(RegisterPlugin("OrnTestWebcam.ax")); }
  CFakeCaptureOwner m_owner;
  CFakePreviewSink m_sink;
};
}  // namespace

TEST_F(PiPWebcamCaptureTest, FramesReachTheDialogAtTheConnectedSizeAndUpright) {
  struct Case {
    const char* name;
    int width, height;
  };
  // An RGB webcam set to its exact 640x480 entry, and one whose YUY2 frames pass a converter.
  const Case cases[] = {{"Ornvis Test Webcam", 640, 480}, {"Ornvis YUY2 Webcam", 640, 480}};
  for (const Case& c : cases) {
    CFakePreviewSink sink;
    {
      CPiPWebcamCapture preview(&m_owner, &sink, c.name);
      ASSERT_TRUE(preview.Ready()) << c.name << ": " << m_owner.LastBox();
      EXPECT_EQ(preview.FrameWidth(), c.width) << c.name;
      EXPECT_EQ(preview.FrameHeight(), c.height) << c.name;
      ASSERT_TRUE(preview.PlayVideo()) << c.name << ": " << m_owner.LastBox();
      ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= 2; })) << c.name << ": no frames";
    }
    std::vector<BYTE> bytes;
    const PiPPreviewFrame frame = sink.Last(&bytes);
    EXPECT_EQ(frame.width, c.width) << c.name;
    EXPECT_EQ(frame.height, c.height) << c.name;
    EXPECT_EQ(frame.stride, (c.width * 3 + 3) / 4 * 4) << c.name;
    ASSERT_GE(bytes.size(), static_cast<size_t>(frame.stride) * frame.height) << c.name;
    ASSERT_TRUE(frame.bottomUp) << c.name;
    ExpectTestPicture(bytes.data(), frame.width, frame.height, 3, frame.stride, 40, c.name);
  }
  EXPECT_TRUE(m_owner.boxes.empty()) << m_owner.LastBox();
}

TEST_F(PiPWebcamCaptureTest, AnEmptyNameOpensTheDialogsFirstWebcam) {
  m_sink.firstWebcam = "Studio Test Webcam";
  CPiPWebcamCapture preview(&m_owner, &m_sink, "");
  ASSERT_TRUE(preview.Ready()) << m_owner.LastBox();
  ASSERT_TRUE(preview.PlayVideo());
  EXPECT_TRUE(WaitUntil([&] { return m_sink.Count() >= 1; }));
}

TEST_F(PiPWebcamCaptureTest, AWebcamThatCannotBeOpenedOrRunSaysWhy) {
  {
    CPiPWebcamCapture preview(&m_owner, &m_sink, "No Such Webcam");
    EXPECT_FALSE(preview.Ready());
    EXPECT_EQ(m_owner.LastBox(), "CPiPWebCamCapture::PiPFindWebCam() - Cannot bind this webcam: No Such Webcam, error 0x80004005.");
  }
  {
    CPiPWebcamCapture preview(&m_owner, &m_sink, "Ornvis Busy Webcam");
    ASSERT_TRUE(preview.Ready()) << m_owner.LastBox();
    EXPECT_FALSE(preview.PlayVideo());
    EXPECT_FALSE(preview.Ready());
    EXPECT_EQ(m_owner.LastBox(), "The device has been captured by other app or is not functioning.");
  }
  // An empty list gives an empty name: nothing is opened.
  CPiPWebcamCapture preview(&m_owner, &m_sink, "");
  EXPECT_FALSE(preview.Ready());
  EXPECT_EQ(m_sink.Count(), 0);
}
