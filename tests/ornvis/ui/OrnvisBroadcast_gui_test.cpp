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
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "include/BroadcastCallbacks.h"
#include "ornvis/engine/Arch.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/Broadcasting.h"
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
#include "tests/ornvis/ui/StatusRateJudge.h"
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

// The library's reports as they come, each passed on to the program's own callback: installed through the
// library's setter once a broadcast has loaded it.
struct ReportTap {
  static inline std::mutex lock;
  static inline std::vector<std::pair<std::chrono::steady_clock::time_point, int>> reports;  // when, Kbit/s

  static void Report(void* parent, int kbits) {
    {
      std::lock_guard<std::mutex> hold(lock);
      reports.emplace_back(std::chrono::steady_clock::now(), kbits);
    }
    CBroadcasting::OnOutputBitrate(parent, kbits);
  }
  // Gives the library `callback` for its bit-rate reports; false when the library is not loaded.
  static bool Install(IndicatorCallback callback) {
    const std::string path = GetModuleFolder() + "/" + MapModuleFileName("Broadcast.dll");
    void* handle = dlopen(path.c_str(), RTLD_NOLOAD | RTLD_LAZY);
    if (handle == nullptr) return false;
    auto set = reinterpret_cast<SetIndicatorProc>(dlsym(handle, "SetOutputBitrateIndicator"));
    if (set != nullptr) set(callback);
    dlclose(handle);
    return set != nullptr;
  }
};

// From the library's first report on, the rate in the status line is the library's latest report, and each
// report is the rate the server receives: each one is held against the growth of the server's recording
// (which nginx writes as the stream arrives) over the ten seconds the library averaged, within 20 percent
// (see StatusRateJudge.h). A minute, as a short broadcast would run (longer where the first reports come
// late).
TEST_F(MainWindowBroadcast, StatusRateFromTheFirstReportIsWhatTheServerReceives) {
  using Clock = std::chrono::steady_clock;
  m_dlg->OnMenuCommand(ID_CUSTOM_SERVER);
  ASSERT_TRUE(m_boxes.empty()) << m_boxes.front();
  const Clock::time_point start = Clock::now();
  {
    std::lock_guard<std::mutex> hold(ReportTap::lock);
    ReportTap::reports.clear();
  }
  ASSERT_TRUE(ReportTap::Install(&ReportTap::Report)) << "the broadcast did not load the library";
  const std::filesystem::path recording = m_nginx->Recording("ornvis");
  auto seconds = [&](Clock::time_point t) { return std::chrono::duration<double>(t - start).count(); };
  std::vector<status_rate::Sample> received, shown, reports;
  auto figure = [this] {
    const std::string& status = m_dlg->m_strStatus;
    const std::size_t unit = status.rfind(" Kb/s");
    const std::size_t comma = status.rfind(", ", unit);
    if (unit == std::string::npos || comma == std::string::npos) return -1;
    return std::atoi(status.c_str() + comma + 2);
  };
  auto reported = [] {
    std::lock_guard<std::mutex> hold(ReportTap::lock);
    return ReportTap::reports.size();
  };
  // A minute; on a loaded machine, whose broadcast takes longer to get going, up to two until the library
  // has reported three times.
  while (Clock::now() - start < 60s || (reported() < 3 && Clock::now() - start < 120s)) {
    PumpWx(200ms);
    std::error_code error;
    const auto size = std::filesystem::file_size(recording, error);
    const double at = seconds(Clock::now());
    received.push_back({at, error ? 0.0 : static_cast<double>(size)});
    shown.push_back({at, static_cast<double>(figure())});
  }
  // The tap goes before the library does.
  ReportTap::Install(&CBroadcasting::OnOutputBitrate);
  {
    std::lock_guard<std::mutex> hold(ReportTap::lock);
    for (const auto& [when, kbits] : ReportTap::reports) reports.push_back({seconds(when), static_cast<double>(kbits)});
  }
  m_dlg->OnMenuCommand(ID_CUSTOM_SERVER);
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  for (const std::string& fault : status_rate::Judge(reports, shown, received)) ADD_FAILURE() << fault;
}

}  // namespace
