/*
 * Runs nginx as a child process for the length of a test. Start picks a port, writes the
 * configuration, forks and then polls until a connection succeeds; the recordings and the log are
 * read as plain files from the same folder. The shared state is m_pid: positive while there is a
 * child to end and reap, -1 otherwise, which lets Kill be called at any time and more than once.
 */
#include "NginxRtmpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}
}  // namespace

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the kernel choose, and getsockname tells which port it took. The socket is closed
  // again so that nginx can bind the number; 0 comes back on failure.
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

bool PortAccepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

CNginxRtmpServer::CNginxRtmpServer(const std::string& folder) : m_folder(folder) {}

bool CNginxRtmpServer::Start() {
  std::filesystem::create_directories(m_folder + "/rec");
  std::filesystem::create_directories(m_folder + "/logs");
  m_port = FreeLoopbackPort();
  {
    std::ofstream conf(m_folder + "/nginx.conf");
    // Without daemon and master process, nginx serves from the very process forked below, so m_pid
    // is the server itself and one signal ends it.
    conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
         << "daemon off; master_process off; worker_processes 1; user root;\n"
         << "pid " << m_folder << "/nginx.pid; error_log " << m_folder << "/error.log info;\n"
         << "events { worker_connections 64; }\n"
         << "rtmp { server { listen 127.0.0.1:" << m_port << "; chunk_size 4096;\n"
         << "  application live { live on; record all; record_path " << m_folder << "/rec; record_unique off; } } }\n";
  }
  const std::string conf = m_folder + "/nginx.conf";
  const std::string prefix = m_folder + "/";
  m_pid = fork();
  if (m_pid == 0) {
    execl("/usr/sbin/nginx", "nginx", "-e", (m_folder + "/error.log").c_str(), "-p", prefix.c_str(), "-c",
          conf.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stream buffers inherited
    // from the test process.
    _exit(127);
  }
  if (m_pid < 0) return false;
  // At least 300 * 50 ms = 15 s. A child that ends early stops the wait and is reaped here, so its
  // pid must be forgotten. After a timeout m_pid is kept, and Kill still ends the server.
  for (int i = 0; i < 300; ++i) {
    if (PortAccepts(m_port)) return true;
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      m_pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void CNginxRtmpServer::Kill() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGKILL);
  // Reaps the child and returns only once it is gone.
  waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

bool CNginxRtmpServer::WaitForRecording(const std::string& key) const {
  std::uintmax_t last = 0;
  for (int i = 0; i < 100; ++i) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(Recording(key), error);
    // Two looks 200 ms apart must find the same size above 0; a missing file starts the comparison
    // again. The limit is about 100 * 200 ms = 20 s.
    if (!error && size > 0 && size == last) return true;
    last = error ? 0 : size;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

std::string CNginxRtmpServer::ErrorLog() const {
  std::ifstream in(m_folder + "/error.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
