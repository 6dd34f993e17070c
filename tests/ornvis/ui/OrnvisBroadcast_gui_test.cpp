// Broadcasting from the main window inside the test process: desktop mode through the custom-server service
// to a loopback nginx with its RTMP module, the status line while it runs, the recording nginx keeps read
// back; and a server that dies mid-stream, which ends the broadcast with the library's message and unloads
// the library.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <opencv2/imgcodecs.hpp>
#include <wx/choice.h>
#include <wx/dialog.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ornvis/engine/Arch.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/TwitchTVParameters.h"
#include "platform/base/KnownFolders.h"
#include "platform/base/ModuleLoader.h"
#include "platform/ui/MessageBox.h"
#include "tests/broadcast/MediaProbe.h"
#include "tests/broadcast/NginxRtmpServer.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/XvfbFixture.h"
#include "tests/support/PulseDaemon.h"

// After gtest: Xlib's macros clash with its names.
#include "tests/platform/ui/KnownScreenPicture.h"

namespace {

using namespace std::chrono_literals;

bool LibraryMapped() {
  const std::string path = GetModuleFolder() + "/" + MapModuleFileName("Broadcast.dll");
  void* handle = dlopen(path.c_str(), RTLD_NOLOAD | RTLD_LAZY);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

class MainWindowBroadcast : public ::testing::Test {
 protected:
  // Nothing is asserted here: a failure in the suite's set-up would only mark every test skipped. Each test
  // checks what the set-up gave it.
  static void SetUpTestSuite() { s_setUpFault = StartSuite(); }
  static std::string StartSuite() {
    if (TestDisplay().empty()) return "no Xvfb";
    setenv("ORNVIS_MSGBOX_AUTOCLOSE_MS", "200", 1);
    setenv("ORNVIS_MSGBOX_HELPER", BuildBinFile("ornvis-msgbox"), 1);
    s_pulse = new CPulseDaemon();
    if (!s_pulse->Running()) return "the PulseAudio daemon did not start";
    setenv("DISPLAY", TestDisplay().c_str(), 1);
    if (!RegisterPlugin("Framecatch.ax")) return "Framecatch.ax could not be registered";
    if (!StartWxTestApp("ornvis_broadcast_gui_test")) return "the wx test application did not start";
    s_started = true;
    return {};
  }
  static void TearDownTestSuite() {
    if (s_started) StopWxTestApp();
    s_started = false;
    delete s_pulse;
    s_pulse = nullptr;
  }
  static inline std::string s_setUpFault;
  static inline bool s_started = false;

  void SetUp() override {
    ASSERT_EQ(s_setUpFault, "");
    m_folder = std::filesystem::temp_directory_path() / ("ornvis-broadcast-" + std::to_string(getpid()));
    std::filesystem::create_directories(m_folder);
    m_nginx = std::make_unique<CNginxRtmpServer>(m_folder.string());
    ASSERT_TRUE(m_nginx->Start()) << m_nginx->ErrorLog();
    Display* painter = XOpenDisplay(TestDisplay().c_str());
    ASSERT_NE(painter, nullptr);
    PaintKnownPicture(painter);
    XCloseDisplay(painter);
    std::filesystem::remove(DefaultLogPath());
    std::filesystem::remove(GetRoamingAppDataFolder(false) + "/Ornvis/Ornvis.arc");
    SetMessageBoxOverride([this](const MessageBoxRequest& box) {
      m_boxes.push_back(box.text);
      return IDOK;
    });
    m_dlg = new COrnvisDlg();
    m_dlg->OnInitDialog();
    m_dlg->Feed()->m_fnFindCamera = [] { return static_cast<IVirtualCameraControl*>(nullptr); };
    m_dlg->Show();
    ASSERT_TRUE(PumpWxUntil([] { return ReadOrnvisLog().find("No webcam for capture") != std::string::npos; }, 60s));
    m_dlg->OnMenuCommand(ID_MODE_DESKTOP);
    ASSERT_TRUE(PumpWxUntil([] { return ReadOrnvisLog().find("Desktop") != std::string::npos; }, 30s));
    PumpWx(1s);
    m_boxes.clear();
    m_dlg->m_fnRunDialog = [this](wxDialog& dialog) {
      auto* service = dynamic_cast<CTwitchTVParameters*>(&dialog);
      if (service == nullptr || service->m_bRefused) return int(wxID_CANCEL);
      if (!service->FillIn(m_nginx->Url(), "ornvis", kVaudioDescription)) ADD_FAILURE() << "no virtual audio input";
      return int(service->Complete() ? wxID_OK : wxID_CANCEL);
    };
  }
  void TearDown() override {
    if (m_dlg != nullptr) {  // null when the set-up stopped early
      m_dlg->Close();
      PumpWx(300ms);
    }
    SetMessageBoxOverride(nullptr);
    m_nginx.reset();
    std::filesystem::remove_all(m_folder);
  }

  static inline CPulseDaemon* s_pulse = nullptr;
  COrnvisDlg* m_dlg = nullptr;
  std::unique_ptr<CNginxRtmpServer> m_nginx;
  std::vector<std::string> m_boxes;
  std::filesystem::path m_folder;
};

TEST_F(MainWindowBroadcast, CustomServerReceivesTheStreamAndTheStatusLineShowsIt) {
  m_dlg->OnMenuCommand(ID_CUSTOM_SERVER);
  ASSERT_TRUE(m_boxes.empty()) << m_boxes.front();
  // The status line refreshes every 3 s; it shows the delay word and the rate once the sender reports.
  EXPECT_TRUE(PumpWxUntil([&] { return m_dlg->m_strStatus.find(" Kb/s") != std::string::npos &&
                                       m_dlg->m_strStatus.find(", 0 Kb/s") == std::string::npos; }, 40s))
      << m_dlg->m_strStatus;
  EXPECT_NE(m_dlg->m_strStatus.find(" | RTMP: "), std::string::npos);
  m_dlg->OnMenuCommand(ID_CUSTOM_SERVER);  // the same service again stops it, without a dialog
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  EXPECT_FALSE(LibraryMapped());
  ASSERT_TRUE(m_nginx->WaitForRecording("ornvis"));
  const RecordedMedia media = ProbeRecording(m_nginx->Recording("ornvis"));
  ASSERT_TRUE(media.opened);
  EXPECT_EQ(media.videoCodec, "h264");
  EXPECT_EQ(media.audioCodec, "aac");
  EXPECT_GT(media.duration, 2.0);
}

TEST_F(MainWindowBroadcast, ServerKilledMidStreamEndsTheBroadcastAndUnloadsTheLibrary) {
  m_dlg->OnMenuCommand(ID_CUSTOM_SERVER);
  ASSERT_TRUE(m_boxes.empty()) << m_boxes.front();
  ASSERT_TRUE(PumpWxUntil([&] { return m_dlg->m_strStatus.find(" Kb/s") != std::string::npos; }, 40s));
  m_nginx->Kill();
  // The library's message, once; then timer 7 ends the broadcast and the library goes.
  ASSERT_TRUE(PumpWxUntil([&] { return !m_boxes.empty(); }, 60s)) << ReadOrnvisLog();
  EXPECT_NE(m_boxes.front().find("Error in Broadcast"), std::string::npos) << m_boxes.front();
  EXPECT_TRUE(PumpWxUntil([&] { return !LibraryMapped(); }, 30s));
  EXPECT_TRUE(PumpWxUntil([&] { return m_dlg->m_strStatus.find("RTMP") == std::string::npos; }, 10s))
      << m_dlg->m_strStatus;
  EXPECT_EQ(m_boxes.size(), 1u);
}

// A frame-rate change of the desktop and a rotation of the image rebuild the source under a running
// broadcast: the broadcast goes on through the rebuild.
TEST_F(MainWindowBroadcast, AFrameRateChangeAndARotationKeepTheBroadcastRunning) {
  const std::string picture = (m_folder / "picture.png").string();
  ASSERT_TRUE(cv::imwrite(picture, cv::Mat(300, 400, CV_8UC3, cv::Scalar(0, 255, 255))));
  struct Case {
    const char* label;
    int mode;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"frame rate", ID_MODE_DESKTOP,
       [&] {
         dynamic_cast<wxChoice*>(m_dlg->Control(IDC_FRAMERATE_LIST))->SetSelection(1);
         m_dlg->OnCbnSelchangeFrameRate();
       }},
      {"rotation", ID_MODE_IMAGE, [&] { m_dlg->OnBnClickedRotateLeft(); }},
  };
  for (const Case& c : cases) {
    m_dlg->Settings()->m_strImage = picture;
    m_dlg->OnMenuCommand(c.mode);
    ASSERT_EQ(m_dlg->m_nSourceMode, c.mode == ID_MODE_DESKTOP ? 2 : 3) << c.label;
    m_dlg->OnMenuCommand(ID_CUSTOM_SERVER);
    ASSERT_TRUE(m_boxes.empty()) << c.label << ": " << m_boxes.front();
    ASSERT_TRUE(PumpWxUntil([&] { return m_dlg->m_strStatus.find(" Kb/s") != std::string::npos; }, 40s))
        << c.label << ": " << m_dlg->m_strStatus;
    c.act();
    // The server goes on receiving after the rebuild, and two refreshes of the status line still show the
    // broadcast.
    auto received = [&] {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(m_nginx->Recording("ornvis"), error);
      return error ? std::uintmax_t{0} : size;
    };
    PumpWx(3s);
    const std::uintmax_t atRebuild = received();
    PumpWx(4s);
    EXPECT_GT(received(), atRebuild) << c.label << ": the server receives nothing after the rebuild";
    EXPECT_NE(m_dlg->m_strStatus.find(" | RTMP: "), std::string::npos) << c.label << ": " << m_dlg->m_strStatus;
    EXPECT_TRUE(m_boxes.empty()) << c.label << ": " << m_boxes.front();
    m_dlg->OnMenuCommand(ID_CUSTOM_SERVER);
    EXPECT_FALSE(LibraryMapped()) << c.label;
  }
}

// From the library's first report on, the rate in the status line is the rate the server receives: each new
// figure is held against the growth of the server's recording (which nginx writes as the stream arrives) over
// the ten seconds the library averaged, within 20 percent. A minute, as a short broadcast would run (longer
// where the first reports come late).
TEST_F(MainWindowBroadcast, StatusRateFromTheFirstReportIsWhatTheServerReceives) {
  using Clock = std::chrono::steady_clock;
  m_dlg->OnMenuCommand(ID_CUSTOM_SERVER);
  ASSERT_TRUE(m_boxes.empty()) << m_boxes.front();
  const std::filesystem::path recording = m_nginx->Recording("ornvis");
  std::vector<std::pair<Clock::time_point, double>> received;  // when, bytes the server had by then
  std::vector<std::pair<Clock::time_point, int>> shown;        // when a new report appeared, Kbit/s
  auto figure = [this] {
    const std::string& status = m_dlg->m_strStatus;
    const std::size_t unit = status.rfind(" Kb/s");
    const std::size_t comma = status.rfind(", ", unit);
    if (unit == std::string::npos || comma == std::string::npos) return -1;
    return std::atoi(status.c_str() + comma + 2);
  };
  const Clock::time_point start = Clock::now();
  int last = -1;
  // A minute; on a loaded machine, whose broadcast takes longer to get going, up to two until the library
  // has reported three times.
  while (Clock::now() - start < 60s || (shown.size() < 3 && Clock::now() - start < 120s)) {
    PumpWx(200ms);
    std::error_code error;
    const auto size = std::filesystem::file_size(recording, error);
    received.emplace_back(Clock::now(), error ? 0.0 : static_cast<double>(size));
    const int now = figure();
    // The library reports every ten seconds; a steady stream may give the same figure again, which then
    // counts as a new report once ten seconds have passed since the last.
    const Clock::time_point at = Clock::now();
    if (now > 0 && (now != last || shown.empty() || at - shown.back().first >= 10s)) shown.emplace_back(at, now);
    if (now >= 0) last = now;
  }
  m_dlg->OnMenuCommand(ID_CUSTOM_SERVER);
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  ASSERT_GE(shown.size(), 3u) << "the status showed a rate " << shown.size() << " times in two minutes";
  // What the server had at a moment, from the samples around it.
  auto bytesAt = [&](Clock::time_point when) {
    double bytes = 0;
    for (const auto& [t, b] : received)
      if (t <= when) bytes = b;
    return bytes;
  };
  for (const auto& [when, kbits] : shown) {
    // The figure appears up to one status refresh (3 s, and a little more on a loaded machine) after the
    // library's report; the report averages the ten one-second periods before it. The server's rate is
    // taken over the ten seconds before each moment the report may have come at, and the nearest counts:
    // while the stream gets going the rate still climbs, and a window a second off reads it quite
    // differently.
    double nearest = -1;
    for (auto offset = 0ms; offset <= 4000ms; offset += 250ms) {
      const Clock::time_point reported = when - offset;
      if (reported - 10s < start) break;
      const double serverKbits = (bytesAt(reported) - bytesAt(reported - 10s)) * 8 / 1024 / 10;
      if (nearest < 0 || std::abs(kbits - serverKbits) < std::abs(kbits - nearest)) nearest = serverKbits;
    }
    if (nearest < 0) continue;
    const double seconds = std::chrono::duration<double>(when - start).count();
    EXPECT_NEAR(kbits, nearest, nearest * 0.2) << "at " << seconds << " s";
  }
}

}  // namespace
