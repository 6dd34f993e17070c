// The program recording its desktop mode at 1280x720 and 30 fps for 60 s (ORN_RECORD_SECONDS to change it):
// the main window in this process, the record command and the recording dialog filled as a user would, the
// real streaming library and a private PulseAudio server's virtual device as the sound. Printed: frames the
// video source offered, frames the library took, frames written to the file (read back with ffprobe), the
// frames lost on the way, and the CPU time of this process per written frame. The target is no lost frame.
//
// Without DISPLAY a private Xvfb of 1280x720 is started.
#include <wx/app.h>
#include <wx/dialog.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/BenchLine.h"
#include "ornvis/engine/Arch.h"
#include "ornvis/engine/Log.h"
#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/OrnvisDlg.h"
#include "ornvis/ui/Record.h"
#include "ornvis/ui/RecordParameters.h"
#include "platform/ui/MessageBox.h"
#include "tests/ornvis/engine/testwebcam/WebcamTestKit.h"
#include "tests/ornvis/ui/OrnvisProcess.h"
#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/XvfbFixture.h"
#include "tests/support/PulseDaemon.h"

namespace {

using namespace std::chrono_literals;

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long WrittenFrames(const std::string& path) {
  const std::string command = std::string(FFPROBE_PATH) +
                              " -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
                              "-of csv=p=0 '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long frames = -1;
  if (std::fscanf(pipe, "%ld", &frames) != 1) frames = -1;
  pclose(pipe);
  return frames;
}

}  // namespace

int main() {
  const int seconds = std::getenv("ORN_RECORD_SECONDS") ? std::atoi(std::getenv("ORN_RECORD_SECONDS")) : 60;
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  if (display.empty() && StartXvfbServer("1280x720x24", &display) == 0) {
    std::fprintf(stderr, "no DISPLAY and no Xvfb could be started\n");
    return 1;
  }
  CPulseDaemon pulse;  // keeps the sound clients to itself (it unsets DISPLAY)
  setenv("DISPLAY", display.c_str(), 1);
  if (!pulse.Running()) {
    std::fprintf(stderr, "no PulseAudio server could be started\n");
    return 1;
  }
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("ornvis-record-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  {
    CArch arch;
    arch.m_Settings.m_nSourceMode = 2;
    arch.m_Settings.m_nFrameRate = 30;
    arch.Save("Ornvis.arc");
  }
  if (!RegisterPlugin("Framecatch.ax")) {
    std::fprintf(stderr, "Framecatch could not be registered\n");
    return 1;
  }
  if (!StartWxTestApp("record_bench")) return 1;
  SetMessageBoxOverride([](const MessageBoxRequest& box) {
    std::fprintf(stderr, "box: %s\n", box.text.c_str());
    return IDOK;
  });
  auto* dlg = new COrnvisDlg();
  dlg->OnInitDialog();
  dlg->Show();
  // Timer 0 builds the desktop source from the settings; give it time to deliver.
  PumpWx(5s);
  const std::string path = (folder / "bench.mp4").string();
  dlg->m_fnRunDialog = [&](wxDialog& dialog) {
    auto* record = dynamic_cast<CRecordParameters*>(&dialog);
    if (record == nullptr) return int(wxID_CANCEL);
    record->m_fnChooseFile = [&](const wxString&, const wxString&) { return std::optional<std::string>(path); };
    record->OnFileName();
    record->SelectAudioSource(kVaudioDescription);
    return int(record->Complete() ? wxID_OK : wxID_CANCEL);
  };
  dlg->OnMenuCommand(IDC_RECORD);
  const CRecord* recorder = dlg->Recorder();
  if (recorder == nullptr) {
    std::fprintf(stderr, "the recording did not start\n%s\n", ReadOrnvisLog().c_str());
    return 1;
  }
  const double cpuBefore = ProcessCpuSeconds();
  PumpWx(std::chrono::seconds(seconds));
  const unsigned long long offered = recorder->m_nFramesOffered.load();
  const unsigned long long accepted = recorder->m_nFramesAccepted.load();
  dlg->OnMenuCommand(IDC_RECORD);
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  dlg->Close();
  PumpWx(500ms);
  StopWxTestApp();
  const long written = WrittenFrames(path);
  std::printf("record 1280x720 @30 fps, %d s from desktop mode\n", seconds);
  std::printf("  frames offered  %llu (expected about %d)\n", offered, seconds * 30);
  std::printf("  frames taken    %llu\n", accepted);
  std::printf("  frames written  %ld\n", written);
  std::printf("  frames lost     %lld\n", static_cast<long long>(offered) - written);
  std::printf("  CPU per frame   %.2f ms (this process, all threads)\n", written > 0 ? cpu * 1000.0 / written : 0.0);
  const double kept = offered > 0 ? double(written) / double(offered) : 0;
  PrintBenchLine(BenchLine{"record_frames_written", double(written), double(offered), "frames", kept, kept, "=1.00", 1});
  std::filesystem::remove_all(folder);
  return 0;
}
