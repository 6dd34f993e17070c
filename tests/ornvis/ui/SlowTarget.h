#pragma once
// A slow target for a recording: a named pipe in place of the file, read by the test at the pace it chooses.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

// A target folder that is slow to take the file, as a network folder or a failing disk is: the reading end of
// a pipe the first part is recorded into (Matroska, which needs no seeking back). It takes what comes until
// `freeBytes` are read, then nothing until the test releases it (at the latest after `latest`), then the
// rest; everything read is copied to a file of its own.
class CSlowTarget {
 public:
  CSlowTarget(std::string pipe, std::string copy, std::size_t freeBytes, std::chrono::seconds latest)
      : m_pipe(std::move(pipe)), m_copy(std::move(copy)), m_nFreeBytes(freeBytes), m_latest(latest) {
    m_made = mkfifo(m_pipe.c_str(), 0600) == 0;
    if (m_made) m_reader = std::thread([this] { Read(); });
  }
  ~CSlowTarget() {
    Release();
    // A reader that never saw the writer open the pipe is waiting in open(): the writer's end opened here
    // and closed ends its wait.
    if (!m_opened.load()) {
      const int unblock = open(m_pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (unblock >= 0) close(unblock);
    }
    if (m_reader.joinable()) m_reader.join();
  }
  bool Made() const { return m_made; }
  bool Held() const { return m_held.load(); }
  void Release() { m_release = true; }
  // True once the writer has closed its end and everything was read.
  bool Ended() const { return m_ended.load(); }

 private:
  void Read() {
    const int in = open(m_pipe.c_str(), O_RDONLY);  // returns once the library opens its end
    m_opened = true;
    if (in < 0) return;
    // A pipe of one page: what is still to be written when the target holds back never fits into it.
    fcntl(in, F_SETPIPE_SZ, 4096);
    std::ofstream out(m_copy, std::ios::binary);
    char buffer[4096];
    std::size_t total = 0;
    const auto latest = std::chrono::steady_clock::now() + m_latest;
    bool closedByWriter = false;
    for (;;) {
      if (total >= m_nFreeBytes && !m_release.load() && std::chrono::steady_clock::now() < latest) {
        m_held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      // A writer that keeps its end open without writing (a file the library never closes) ends the copy
      // after a minute of silence, instead of hanging the test.
      pollfd wait{in, POLLIN, 0};
      if (poll(&wait, 1, 60000) <= 0) break;
      const ssize_t got = read(in, buffer, sizeof buffer);
      if (got <= 0) {
        closedByWriter = got == 0;
        break;
      }
      out.write(buffer, got);
      total += static_cast<std::size_t>(got);
    }
    close(in);
    out.close();
    m_ended = closedByWriter;
  }

  std::string m_pipe, m_copy;
  std::size_t m_nFreeBytes;
  std::chrono::seconds m_latest;
  bool m_made = false;
  std::atomic<bool> m_opened{false}, m_held{false}, m_release{false}, m_ended{false};
  std::thread m_reader;
};
