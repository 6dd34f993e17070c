#pragma once
// CPulseMonitorRecording: records a PulseAudio source (a sink's monitor) with parecord, as 16-bit stereo at
// 44100 Hz, from construction until Finish, into a file of the test's runtime folder; for tests that listen
// to what a sink plays.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/devices/PulseToneTools.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PulseDaemon.h"

class CPulseMonitorRecording {
 public:
  static constexpr unsigned kRate = 44100;
  static constexpr unsigned kChannels = 2;

  CPulseMonitorRecording(const std::string& source, const std::string& fileName)
      : m_path(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + fileName) {
    const std::string pid = CommandOutput("parecord --raw --device=" + source +
                                          " --latency-msec=20 --format=s16le --rate=44100 --channels=2 " + m_path +
                                          " >/dev/null 2>&1 & echo $!");
    m_pid = std::atoi(pid.c_str());
    // A monitor gives sound (silence) all the time: once the file grows, the recorder hears.
    for (int i = 0; i < 2000 && FileSize() == 0; ++i) usleep(10000);
  }
  ~CPulseMonitorRecording() { Finish(); }
  CPulseMonitorRecording(const CPulseMonitorRecording&) = delete;
  CPulseMonitorRecording& operator=(const CPulseMonitorRecording&) = delete;

  // Ends the recorder (it writes out what it has) and returns the interleaved samples.
  std::vector<int16_t> Finish() {
    if (m_pid > 0) {
      kill(m_pid, SIGINT);
      // The recorder is not this process's child: it is done when it is gone or a zombie.
      for (int i = 0; i < 500 && kill(m_pid, 0) == 0 &&
                      !RunShell("grep -q '^State:.*Z' /proc/" + std::to_string(m_pid) + "/status");
           ++i)
        usleep(10000);
      m_pid = 0;
    }
    return ReadRaw(m_path);
  }

 private:
  size_t FileSize() const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(m_path, ec);
    return ec ? 0 : static_cast<size_t>(size);
  }

  std::string m_path;
  pid_t m_pid = 0;
};
