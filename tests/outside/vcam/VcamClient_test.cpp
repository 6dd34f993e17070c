// ornvis-vcam in a process of its own against the device this test process maps: what the client sets,
// the control object here sees, and the other way round.
#include "outside/vcam/VcamClient.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "VcamCli.h"
#include "outside/vcam/VcamControl.h"
#include "outside/vcam/VcamLifecycle.h"
#include "outside/vcam/VcamShmName.h"

using ::testing::HasSubstr;

namespace {
// Gives each test a device made by a separate client process and a control object in this process,
// so both sides work on the same device.
class VcamClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunVcamCli({"create"}).exitCode, kVcamExitOk);
    ASSERT_EQ(CVcamControl::CreateInstance(IID_IVirtualCameraControl, reinterpret_cast<void**>(&m_pControl)), S_OK);
  }
  // This also runs after a test that has already destroyed the device, so destroying an absent one
  // has to be harmless.
  void TearDown() override {
    SafeRelease(m_pControl);
    DestroyVirtualCameraDevice();
  }

  // The process id in the name keeps test processes that run at the same time from sharing a file.
  std::string TempFile(const std::string& name) const {
    return (std::filesystem::temp_directory_path() /
            (std::to_string(getpid()) + "-" + name)).string();
  }

  IVirtualCameraControl* m_pControl = nullptr;
};
}  // namespace

// No fixture here, so nothing has created a device. For status, absence is an answer and not an
// error: it exits with kVcamExitOk where the commands in the next test fail.
TEST(VcamClientNoDevice, StatusSaysAbsentAndSucceeds) {
  const auto result = RunVcamCli({"status"});
  EXPECT_EQ(result.exitCode, kVcamExitOk);
  EXPECT_THAT(result.output, HasSubstr("absent"));
}

// The arguments are all well formed, so the absent device is the only reason to fail, and the exit
// code is kVcamExitFailed rather than kVcamExitUsage.
TEST(VcamClientNoDevice, CommandsThatNeedTheDeviceFailWithAClearMessage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"mask", "320x180"}, {"run", "1"}, {"save", "320x180", "/tmp/x.png"}, {"counts"},
           {"rename", "X"}, {"destroy"}}) {
    const auto result = RunVcamCli(args);
    EXPECT_EQ(result.exitCode, kVcamExitFailed) << args[0];
    EXPECT_THAT(result.output, HasSubstr("does not exist")) << args[0];
  }
}

// With no device present, a command that looked for it first would exit with kVcamExitFailed;
// kVcamExitUsage shows that the arguments are judged earlier. The near misses matter most: 321x180
// is one pixel off a known size, "320x180," ends in an empty item, and 0x100000000 needs 33 bits
// where the mask has 32.
TEST(VcamClientNoDevice, BadArgumentsAreRefusedBeforeAnythingHappens) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"frobnicate"}, {"mask"}, {"mask", "321x180"}, {"mask", "320x180,"}, {"mask", "0xZZ"},
           {"mask", "0x100000000"}, {"mask", "320"}, {"run", "yes"}, {"run", ""}, {"save", "7x7", "a.png"},
           {"save", "320x180"}, {"status", "extra"}, {"serve", "--loopback"}, {"serve", "--loopback", ""},
           {"serve", "--loopback-size", "123x45"}, {"serve", "--frobnicate", "1"}}) {
    const auto result = RunVcamCli(args);
    EXPECT_EQ(result.exitCode, kVcamExitUsage) << (args.empty() ? "(none)" : args.back());
    EXPECT_THAT(result.output, HasSubstr("usage:"));
  }
}

// The device exists here, so only the loopback target can be at fault. A label and a path fail
// with different messages. RunVcamCli waits for the child to end, so a serve that carried on
// regardless would hang this test.
TEST_F(VcamClientTest, ServeRefusesALoopbackDeviceItWasToldOfAndCannotUse) {
  for (const auto& [where, says] : std::vector<std::pair<std::string, std::string>>{
           {"No Such Loopback", "no v4l2loopback device labelled \"No Such Loopback\""},
           {"/nonexistent/video7", "cannot write to /nonexistent/video7: No such file or directory"}}) {
    const auto result = RunVcamCli({"serve", "--loopback", where});
    EXPECT_EQ(result.exitCode, kVcamExitFailed) << where;
    EXPECT_THAT(result.output, HasSubstr(says));
  }
}

TEST_F(VcamClientTest, MaskSetByTheClientIsWhatTheDeviceReports) {
  struct Case {
    std::string arg;
    DWORD mask;
  };
  // A size list is the OR of the sizes' bits: 320x180 is 0x1 and 640x480 is 0x40, together 0x41. A
  // hexadecimal argument is taken as the mask itself, and 0 clears it.
  for (const Case& c : {Case{"320x180,640x480", 0x41}, Case{"2048x1536", 0x20000}, Case{"0x8001", 0x8001},
                        Case{"0", 0}, Case{"0x00040001", 0x40001}}) {
    const auto result = RunVcamCli({"mask", c.arg});
    ASSERT_EQ(result.exitCode, kVcamExitOk) << result.output;
    // Starts with a value no case expects, so a call that returned S_OK without writing the mask
    // would show, even in the case that expects 0.
    DWORD mask = 0xDEADBEEF;
    ASSERT_EQ(m_pControl->GetRequestedSizes(&mask), S_OK);
    EXPECT_EQ(mask, c.mask) << c.arg;
  }
}

TEST_F(VcamClientTest, StatusShowsTheMaskAsSizesTheRunRequestAndFrameCounts) {
  ASSERT_EQ(RunVcamCli({"mask", "320x180,640x480"}).exitCode, kVcamExitOk);
  const std::vector<BYTE> frame(320 * 180 * 3);
  ASSERT_EQ(m_pControl->PutFrame320x180(frame.data()), S_OK);
  ASSERT_EQ(m_pControl->PutFrame320x180(frame.data()), S_OK);
  const auto result = RunVcamCli({"status"});
  EXPECT_EQ(result.exitCode, kVcamExitOk);
  EXPECT_THAT(result.output, HasSubstr("present"));
  EXPECT_THAT(result.output, HasSubstr("0x00000041 (320x180, 640x480)"));
  EXPECT_THAT(result.output, HasSubstr("Run request: 0"));
  EXPECT_THAT(result.output, HasSubstr("320x180    2\n"));
  // Sizes that never got a frame are listed too, with 0, and 320x240 comes directly after 320x180.
  EXPECT_THAT(RunVcamCli({"counts"}).output, HasSubstr("320x180 2\n320x240 0\n"));
}

TEST_F(VcamClientTest, RunRequestCrossesProcessesBothWays) {
  ASSERT_EQ(RunVcamCli({"run", "1"}).exitCode, kVcamExitOk);
  LONG run = 0;
  ASSERT_EQ(m_pControl->GetRunRequest(&run), S_OK);
  EXPECT_EQ(run, 1);
  // The launcher service clears it after it saw it; a client then sees it cleared.
  ASSERT_EQ(m_pControl->SetRunRequest(0), S_OK);
  EXPECT_THAT(RunVcamCli({"status"}).output, HasSubstr("Run request: 0"));
}

TEST_F(VcamClientTest, SaveWritesTheLatestFrameTopRowFirst) {
  // Bottom-up buffer: its last row is the picture's top row. Mark the corners apart.
  constexpr int w = 320, h = 180;
  std::vector<BYTE> frame(w * h * 3, 0x80);
  // Addresses a pixel by its row in the buffer, not in the picture: pixel(179, 0) is byte 179 *
  // 320 * 3 = 171840, the start of the picture's top row.
  auto pixel = [&](int bufferRow, int x) { return &frame[(static_cast<std::size_t>(bufferRow) * w + x) * 3]; };
  const BYTE topLeft[3] = {10, 20, 30}, bottomLeft[3] = {200, 100, 50};
  std::copy(topLeft, topLeft + 3, pixel(h - 1, 0));
  std::copy(bottomLeft, bottomLeft + 3, pixel(0, 0));
  ASSERT_EQ(m_pControl->PutFrame320x180(frame.data()), S_OK);

  const std::string path = TempFile("save.png");
  const auto result = RunVcamCli({"save", "320x180", path});
  ASSERT_EQ(result.exitCode, kVcamExitOk) << result.output;
  const cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  // Removed as soon as it is decoded, so a failing check below does not leave the file behind.
  std::filesystem::remove(path);
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(image.cols, w);
  EXPECT_EQ(image.rows, h);
  // imread gives B, G, R, top row first, as the device stores each pixel.
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(image.at<cv::Vec3b>(h - 1, 0), cv::Vec3b(200, 100, 50));
  // The untouched grey centre shows that only the marked corners differ.
  EXPECT_EQ(image.at<cv::Vec3b>(h / 2, w / 2), cv::Vec3b(0x80, 0x80, 0x80));
}

// Both saves have valid arguments and fail while running. The first must not leave an empty file
// behind; the second runs after a 640x480 frame was put, so the folder is the only thing left to
// fail on.
TEST_F(VcamClientTest, SaveBeforeAnyFrameOrIntoAnUnwritablePlaceFails) {
  const std::string path = TempFile("none.png");
  auto result = RunVcamCli({"save", "640x480", path});
  EXPECT_EQ(result.exitCode, kVcamExitFailed);
  EXPECT_THAT(result.output, HasSubstr("no 640x480 frame"));
  EXPECT_FALSE(std::filesystem::exists(path));

  const std::vector<BYTE> frame(640 * 480 * 3);
  ASSERT_EQ(m_pControl->PutFrame640x480(frame.data()), S_OK);
  result = RunVcamCli({"save", "640x480", "/nonexistent-folder/x.png"});
  EXPECT_EQ(result.exitCode, kVcamExitFailed);
  EXPECT_THAT(result.output, HasSubstr("cannot write"));
}

// The mask set beforehand tells a kept device from a fresh one: 0x40 must survive the second
// create.
TEST_F(VcamClientTest, CreateAgainKeepsTheDeviceAndDestroyRemovesIt) {
  ASSERT_EQ(RunVcamCli({"mask", "640x480"}).exitCode, kVcamExitOk);
  const auto again = RunVcamCli({"create"});
  EXPECT_EQ(again.exitCode, kVcamExitOk);
  EXPECT_THAT(again.output, HasSubstr("exists already"));
  DWORD mask = 0;
  ASSERT_EQ(m_pControl->GetRequestedSizes(&mask), S_OK);
  EXPECT_EQ(mask, 0x40u);

  EXPECT_EQ(RunVcamCli({"destroy"}).exitCode, kVcamExitOk);
  EXPECT_THAT(RunVcamCli({"status"}).output, HasSubstr("absent"));
  // The control was opened before the destroy, yet it must report failure too and not go on
  // answering from the device that was removed.
  EXPECT_TRUE(FAILED(m_pControl->GetRequestedSizes(&mask)));
}

TEST_F(VcamClientTest, RenameChangesTheNameOtherProcessesSee) {
  ASSERT_EQ(RunVcamCli({"rename", "Studio Camera"}).exitCode, kVcamExitOk);
  auto device = CVirtualCameraDevice::Open();
  ASSERT_TRUE(device);
  std::string name;
  ASSERT_EQ(device->GetFriendlyName(&name), S_OK);
  EXPECT_EQ(name, "Studio Camera");
  // A name of 300 characters is refused as a usage error, although the device is there.
  EXPECT_EQ(RunVcamCli({"rename", std::string(300, 'n')}).exitCode, kVcamExitUsage);
}

TEST_F(VcamClientTest, AClientThatDiedHoldingASlotDoesNotBlockTheFrames) {
  // A camera client killed while copying a frame leaves the slot's lock held by a dead process: the next
  // frame must still go in.
  const int row = VcamRowOf(640, 480);
  // The child opens a mapping of its own and leaves through _exit, which runs no destructors and
  // no TearDown; a normal return would run the fixture's cleanup in the child and destroy the
  // device under the parent.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HRESULT hr = S_OK;
    auto mapping = CVcamMapping::Open(VcamShmName(), &hr);
    // Status 1 means the lock was never taken, and the parent then stops the test, since the
    // frames below would prove nothing.
    if (!mapping || pthread_mutex_lock(&mapping->Slot(row)->lock) != 0) _exit(1);
    _exit(0);  // dies holding the lock
  }
  int status = 0;
  // Waiting makes sure the owner is dead before the first frame is put.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::vector<BYTE> frame(640 * 480 * 3, 0x33);
  EXPECT_EQ(m_pControl->PutFrame640x480(frame.data()), S_OK);
  // The second frame shows that the lock is usable again after the first one got past the dead
  // owner; the count of 2 confirms that both went in.
  EXPECT_EQ(m_pControl->PutFrame640x480(frame.data()), S_OK);
  const auto result = RunVcamCli({"counts"});
  EXPECT_THAT(result.output, HasSubstr("640x480 2\n"));
}
