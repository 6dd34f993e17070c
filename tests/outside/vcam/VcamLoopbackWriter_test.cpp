// The writer that feeds a v4l2loopback node, over a fake loopback node built on the fake V4L2 camera; and,
// where the module is loaded, over a real one.
#include "outside/vcam/VcamLoopbackWriter.h"

#include <linux/videodev2.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "outside/vcam/VcamBridgeFeed.h"
#include "outside/vcam/VcamLayout.h"
#include "outside/vcam/VcamLifecycle.h"
#include "outside/vcam/VcamSizeClaims.h"
#include "outside/vcam/VirtualCameraDevice.h"
#include "platform/devices/V4l2Device.h"
#include "tests/platform/devices/V4l2FakeCamera.h"

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A loopback node as the module makes it with exclusive_caps=1 before anyone writes: an output node whose
// output format a writer sets and whose frames it writes.
class CFakeV4l2Loopback : public CFakeV4l2Camera {
 public:
  // The size given here is what the node reports until a writer sets a format, so tests use it as
  // the size a node already has.
  explicit CFakeV4l2Loopback(std::string card, std::uint32_t width = 640, std::uint32_t height = 480)
      : CFakeV4l2Camera(std::move(card)) {
    deviceCaps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_READWRITE;
    m_output.width = width;
    m_output.height = height;
    m_output.pixelformat = V4L2_PIX_FMT_YUYV;
  }
  int Ioctl(unsigned long request, void* arg) override {
    auto* fmt = static_cast<v4l2_format*>(arg);
    // The request is tested before fmt->type is read, because for other requests arg points to a
    // different structure. Those go to the base camera before m_lock is taken.
    if ((request != VIDIOC_S_FMT && request != VIDIOC_G_FMT) || fmt->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) {
      return CFakeV4l2Camera::Ioctl(request, arg);
    }
    std::lock_guard lock(m_lock);
    if (request == VIDIOC_S_FMT) {
      m_output = fmt->fmt.pix;
      // The width is replaced before the stride is worked out, so the reported format stays
      // consistent: with 720 forced on a 640x480 request, a line is 1440 bytes and a frame 691200.
      if (forcedWidth != 0) m_output.width = forcedWidth;  // a driver that keeps a size of its own
      m_output.bytesperline = m_output.width * 2;
      m_output.sizeimage = m_output.bytesperline * m_output.height;
      ++m_formatsSet;
    }
    // Setting a format also hands back the one in force, as V4L2 drivers do. A caller learns that
    // its size was not kept only by reading this.
    fmt->fmt.pix = m_output;
    return 0;
  }
  ssize_t Write(const void* buffer, std::size_t length) override {
    std::lock_guard lock(m_lock);
    // A removed node fails like an unplugged device, and the failed write changes neither the
    // frame count nor the last frame.
    if (m_gone) {
      errno = ENODEV;
      return -1;
    }
    // A copy is kept because the buffer belongs to the caller, and only the newest frame is held.
    m_last.assign(static_cast<const unsigned char*>(buffer), static_cast<const unsigned char*>(buffer) + length);
    ++m_frames;
    return static_cast<ssize_t>(length);
  }

  // Zero accepts the width asked for. Ioctl reads this under m_lock but tests set it without the
  // lock, so it must be set before a writer starts.
  std::uint32_t forcedWidth = 0;
  // Only raises the flag; a writer finds out at its next Write.
  void Remove() {
    std::lock_guard lock(m_lock);
    m_gone = true;
  }
  v4l2_pix_format Output() {
    std::lock_guard lock(m_lock);
    return m_output;
  }
  int FormatsSet() {
    std::lock_guard lock(m_lock);
    return m_formatsSet;
  }
  std::uint64_t Frames() {
    std::lock_guard lock(m_lock);
    return m_frames;
  }
  // Empty until the first write, so callers check the size before they index it.
  std::vector<unsigned char> LastFrame() {
    std::lock_guard lock(m_lock);
    return m_last;
  }

 private:
  std::mutex m_lock;  // everything below
  v4l2_pix_format m_output{};
  int m_formatsSet = 0;
  bool m_gone = false;
  std::uint64_t m_frames = 0;
  std::vector<unsigned char> m_last;
};

// Polls every 10 ms and looks once more after the limit, so a condition that came true during the
// last sleep still counts. The condition can run many times and must bear repeating.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// Gives each test a new device and an open handle to it. If SetUp fails, the test body is skipped
// but TearDown still runs, with m_device possibly empty.
class VcamLoopbackWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
    m_device = CVirtualCameraDevice::Open();
    ASSERT_NE(m_device, nullptr);
  }
  void TearDown() override {
    // The handle is let go before the device is destroyed. Writers local to a test body have
    // already ended by then.
    m_device.reset();
    DestroyVirtualCameraDevice();
  }
  // The sizes now asked for, one StandardFrameSizes bit per row; 0 means that nobody asks for any.
  DWORD Mask() const {
    DWORD mask = 0;
    m_device->GetRequestedSizes(&mask);
    return mask;
  }
  std::shared_ptr<CVirtualCameraDevice> m_device;
};
}  // namespace

TEST_F(VcamLoopbackWriterTest, FindsTheFirstOutputNodeWithTheLabelInNumberOrder) {
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path root = fs::path(testing::TempDir()) / ("loopback-" + std::to_string(getpid()));
  fs::create_directories(root);
  // Plain files stand for the nodes; the opener gives each its fake.
  std::map<std::string, std::shared_ptr<IV4l2Device>> nodes;
  // The full path is the key, so the opener finds a fake only when the search builds the same path
  // from the root and the file name.
  const auto add = [&](const std::string& name, std::shared_ptr<IV4l2Device> node) {
    std::ofstream(root / name).put('\n');
    nodes[(root / name).string()] = std::move(node);
  };
  add("video0", std::make_shared<CFakeV4l2Camera>("Ornvis Video Driver"));  // a camera by that name: not a loopback
  add("video2", std::make_shared<CFakeV4l2Loopback>("Other Loopback"));
  // Added before video3 and also ahead of it in text order, so only a comparison by number gives
  // video3.
  add("video10", std::make_shared<CFakeV4l2Loopback>("Ornvis Video Driver"));
  add("video3", std::make_shared<CFakeV4l2Loopback>("Ornvis Video Driver"));
  // Right label and right kind, but not a video node by name, so it must not be the result.
  add("media0", std::make_shared<CFakeV4l2Loopback>("Ornvis Video Driver"));
  const V4l2DeviceOpener opener = [&](const std::string& path, int* pError) -> std::shared_ptr<IV4l2Device> {
    const auto it = nodes.find(path);
    if (it != nodes.end()) return it->second;
    *pError = ENOENT;
    return nullptr;
  };
  // The last case is only the beginning of a label that exists: a label has to match as a whole,
  // and no match gives an empty path.
  const struct {
    const char* label;
    std::string found;
  } cases[] = {{"Ornvis Video Driver", (root / "video3").string()},
               {"Other Loopback", (root / "video2").string()},
               {"Ornvis", ""}};
  for (const auto& c : cases) EXPECT_EQ(FindV4l2Loopback(c.label, root.string(), opener), c.found) << c.label;
  fs::remove_all(root);
}

TEST_F(VcamLoopbackWriterTest, WritesTheProgramsFramesInYuy2AtTheNodesSizeAndHoldsThatSize) {
  const int row = VcamRowOf(640, 480);
  // A flat colour of the program: 24-bit B, G, R.
  std::vector<BYTE> frame(VcamFrameBytes(row));
  for (std::size_t i = 0; i < frame.size(); i += 3) {
    frame[i] = 50;
    frame[i + 1] = 100;
    frame[i + 2] = 200;
  }
  auto node = std::make_shared<CFakeV4l2Loopback>("Ornvis Video Driver", 640, 480);
  std::string error;
  {
    // With -1 no size is asked for, so the node's own 640x480 decides. The inner block ends the
    // writer before the checks that follow it.
    auto writer = CVcamLoopbackWriter::Start(node, m_device, -1, &error);
    ASSERT_NE(writer, nullptr) << error;
    EXPECT_EQ(writer->Row(), row);
    const v4l2_pix_format format = node->Output();
    EXPECT_EQ(format.pixelformat, static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV));
    EXPECT_EQ(format.width, 640u);
    EXPECT_EQ(format.height, 480u);
    // The request may appear only after Start has returned, so it is waited for.
    EXPECT_TRUE(WaitFor([&] { return Mask() == StandardFrameSizes[row].bit; }, 2s)) << std::hex << Mask();
    ASSERT_EQ(m_device->PutFrame(row, frame.data()), S_OK);
    std::vector<unsigned char> written;
    ASSERT_TRUE(WaitFor([&] {
      written = node->LastFrame();
      // The size check comes first because nothing may have been written yet. Black has luma 16
      // and the picture about 123, so 100 tells them apart.
      return written.size() == 640u * 480 * 2 && written[0] > 100;  // past the black of before the frame
    }, 2s));
    // BT.601 studio range of B, G, R = 50, 100, 200: Y 123, U 91, V 176.
    const int expected[4] = {123, 91, 123, 176};
    // Four bytes hold two pixels as Y, U, Y, V. The offsets 0, 307200 and 614396 of the 614400
    // bytes all start such a group, and the flat colour makes them equal.
    for (std::size_t at : {std::size_t{0}, written.size() / 2, written.size() - 4}) {
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(written[at + i], expected[i], 2) << "byte " << at + i;
    }
    // A loopback reader cannot be seen: the writer never asks for the program to start.
    LONG run = 1;
    // The variable starts at 1, so the expected 0 has to come from the device.
    m_device->GetRunRequest(&run);
    EXPECT_EQ(run, 0);
  }
  EXPECT_EQ(Mask(), 0u);  // the writer gave its size up with it
  const std::uint64_t frames = node->Frames();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(node->Frames(), frames);  // and writes no more
}

TEST_F(VcamLoopbackWriterTest, TheSizeComesFromTheOptionElseTheNodeElse720p) {
  // The first case has an option that overrules the node, the second a node with a standard size,
  // and the third a node whose 123x45 is no standard size, which falls back to 1280x720.
  const struct {
    std::uint32_t nodeWidth, nodeHeight;
    int asked;
    int row;
  } cases[] = {{640, 480, VcamRowOf(320, 240), VcamRowOf(320, 240)},
               {800, 600, -1, VcamRowOf(800, 600)},
               {123, 45, -1, VcamRowOf(1280, 720)}};
  for (const auto& c : cases) {
    auto node = std::make_shared<CFakeV4l2Loopback>("Loop", c.nodeWidth, c.nodeHeight);
    std::string error;
    auto writer = CVcamLoopbackWriter::Start(node, m_device, c.asked, &error);
    ASSERT_NE(writer, nullptr) << error;
    EXPECT_EQ(writer->Row(), c.row) << c.nodeWidth << "x" << c.nodeHeight;
    EXPECT_EQ(node->Output().width, static_cast<std::uint32_t>(StandardFrameSizes[c.row].width));
    EXPECT_TRUE(WaitFor([&] { return node->Frames() > 0; }, 2s));
    // Unfed, the node shows black: studio-range luma, neutral chroma.
    const auto written = node->LastFrame();
    // Three bytes a pixel become two: 320x240 is 230400 bytes in the device and 153600 at the
    // node.
    ASSERT_EQ(written.size(), VcamFrameBytes(c.row) / 3 * 2);
    EXPECT_EQ(written[0], 16);
    EXPECT_EQ(written[1], 128);
  }
}

TEST_F(VcamLoopbackWriterTest, ANodeThatKeepsAnotherSizeIsRefusedAndNoSizeIsAskedFor) {
  auto node = std::make_shared<CFakeV4l2Loopback>("Loop", 640, 480);
  node->forcedWidth = 720;
  std::string error;
  EXPECT_EQ(CVcamLoopbackWriter::Start(node, m_device, -1, &error), nullptr);
  // The message names the size the node kept: the forced width with the height that was asked for.
  EXPECT_NE(error.find("720x480"), std::string::npos) << error;
  EXPECT_EQ(Mask(), 0u);
  EXPECT_EQ(node->Frames(), 0u);
}

TEST_F(VcamLoopbackWriterTest, ANodeThatGoesAwayEndsTheWriterAndItsSize) {
  auto node = std::make_shared<CFakeV4l2Loopback>("Loop", 320, 240);
  std::string error;
  auto writer = CVcamLoopbackWriter::Start(node, m_device, -1, &error);
  ASSERT_NE(writer, nullptr) << error;
  // Without this wait the final check for an empty mask could pass before the size was ever asked
  // for.
  ASSERT_TRUE(WaitFor([&] { return Mask() != 0; }, 2s));
  node->Remove();
  // The mask is read right after this without another wait, so the writer must give its size up
  // before it reports that it has stopped.
  EXPECT_TRUE(WaitFor([&] { return !writer->Running(); }, 2s));
  EXPECT_EQ(Mask(), 0u);
}

TEST_F(VcamLoopbackWriterTest, ACameraClientLeavingTheLoopbacksSizeLeavesItAskedForWhileTheWriterRuns) {
  // The bridge's PipeWire cameras and its loopback writer share the sizes they hold.
  const auto claims = std::make_shared<CVcamSizeClaims>(m_device);
  const int row = VcamRowOf(640, 480);
  const DWORD bit = StandardFrameSizes[row].bit;
  auto node = std::make_shared<CFakeV4l2Loopback>("Loop", 640, 480);
  std::string error;
  // Writer and client get the same claims object; that is how one leaving can know that the other
  // still holds the size.
  auto writer = CVcamLoopbackWriter::Start(node, m_device, -1, &error, claims);
  ASSERT_NE(writer, nullptr) << error;
  ASSERT_TRUE(WaitFor([&] { return Mask() == bit; }, 2s)) << std::hex << Mask();
  CVcamBridgeFeed client(m_device, claims);
  // The same size as the writer's, so two holders now share one bit of the mask.
  ASSERT_TRUE(client.Start(VcamPictureLayout{VcamPixelFormat::BGR, 640, 480}, std::chrono::steady_clock::now()));
  client.Stop();
  // Cleared here, the program would stop making the size and the loopback's readers would see black.
  EXPECT_EQ(Mask(), bit);
  // The last holder leaves here, and only now may the bit be cleared.
  writer.reset();
  EXPECT_EQ(Mask(), 0u);
}

// Only where the module is loaded: a node of the loopback driver that takes output. Building machines
// have none.
TEST_F(VcamLoopbackWriterTest, ARealLoopbackNodeTakesTheFormatAndTheFrames) {
  std::string path;
  for (const auto& entry : fs::directory_iterator("/dev", fs::directory_options::skip_permission_denied)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) != 0) continue;
    CV4l2DeviceFile file;
    v4l2_capability cap{};
    if (!file.Open(entry.path().string()) || file.Ioctl(VIDIOC_QUERYCAP, &cap) != 0) continue;
    // The capabilities field covers the whole physical device; device_caps describes this node
    // alone but is valid only when the flag is set.
    const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
    if (std::string(reinterpret_cast<const char*>(cap.driver)) == "v4l2 loopback" && (caps & V4L2_CAP_VIDEO_OUTPUT)) {
      path = entry.path().string();
      break;
    }
  }
  if (path.empty()) GTEST_SKIP() << "no v4l2loopback node takes output here (the module is not loaded)";
  auto node = std::make_shared<CV4l2DeviceFile>();
  ASSERT_TRUE(node->Open(path));
  // The size is given outright, so the result does not depend on what an earlier writer left on
  // the node.
  const int row = VcamRowOf(640, 480);
  std::string error;
  auto writer = CVcamLoopbackWriter::Start(node, m_device, row, &error);
  ASSERT_NE(writer, nullptr) << error;
  EXPECT_TRUE(WaitFor([&] { return writer->FramesWritten() >= 10; }, 3s));
  // A reader of the node sees the size and format written.
  CV4l2DeviceFile reader;
  ASSERT_TRUE(reader.Open(path));
  v4l2_format format{};
  // The writer set the format on the output side; a reader asks for it on the capture side of the
  // same node.
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ASSERT_EQ(reader.Ioctl(VIDIOC_G_FMT, &format), 0);
  EXPECT_EQ(format.fmt.pix.width, 640u);
  EXPECT_EQ(format.fmt.pix.height, 480u);
  EXPECT_EQ(format.fmt.pix.pixelformat, static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV));
  EXPECT_EQ(Mask() & StandardFrameSizes[row].bit, StandardFrameSizes[row].bit);
}
