// The source filter on network addresses: a clip served by a loopback HTTP server plays like the file, Stop
// returns at once while the demux thread waits in a read that a stalled server never answers, and an abort
// ends an open that waits for a server the same way.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/base/Unicode.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/splitter/SplitterGraphKit.h"

namespace {
constexpr DWORD kWaitMs = 30000;

int FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

bool Connects(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(s);
  return ok;
}

// python's http.server over a folder, for the length of a scope.
class CPythonHttpServer {
 public:
  explicit CPythonHttpServer(const std::string& dir) : m_port(FreeLoopbackPort()) {
    m_pid = fork();
    if (m_pid == 0) {
      const std::string port = std::to_string(m_port);
      execlp("python3", "python3", "-m", "http.server", port.c_str(), "--bind", "127.0.0.1", "--directory",
             dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100 && !Connects(m_port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~CPythonHttpServer() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  bool Running() const { return m_pid > 0 && Connects(m_port); }
  std::u16string Url(const std::string& name) const {
    return Utf8ToUtf16("http://127.0.0.1:" + std::to_string(m_port) + "/" + name);
  }

 private:
  int m_port;
  pid_t m_pid = -1;
};

// Answers each request with the whole file's length but sends only its first part, then holds the
// connection open without a word until the test ends.
class CStallingServer {
 public:
  CStallingServer(std::string bytes, std::size_t sent) : m_bytes(std::move(bytes)), m_sent(sent) {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(m_listen, 4);
    socklen_t len = sizeof addr;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~CStallingServer() {
    m_stop = true;
    m_thread.join();
    for (int fd : m_clients) close(fd);
    close(m_listen);
  }
  std::u16string Url() const { return Utf8ToUtf16("http://127.0.0.1:" + std::to_string(m_port) + "/clip.mkv"); }
  // The requests answered so far.
  int Answered() const { return m_answered; }

 private:
  void Run() {
    while (!m_stop) {
      pollfd p{m_listen, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int client = accept(m_listen, nullptr, nullptr);
      if (client < 0) continue;
      m_clients.push_back(client);
      std::string head;
      char c;
      while (head.find("\r\n\r\n") == std::string::npos && recv(client, &c, 1, 0) == 1) head.push_back(c);
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: video/x-matroska\r\nContent-Length: " +
                                std::to_string(m_bytes.size()) + "\r\n\r\n" + m_bytes.substr(0, m_sent);
      send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      ++m_answered;
    }
  }
  std::string m_bytes;
  std::size_t m_sent;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_answered{0};
  std::thread m_thread;
  std::vector<int> m_clients;
};

struct NetPlayback {
  CGraphRef<IGraphBuilder> graph = NewGraph();
  CGraphRef<IBaseFilter> source = NewSplitterSource();
  std::vector<CGraphRef<CPacketSink>> sinks;
  HRESULT Load(const std::u16string& url) {
    graph->AddFilter(source.get(), u"OrnSplitter");
    return Query<IFileSourceFilter>(source.get(), IID_IFileSourceFilter)->Load(url.c_str(), nullptr);
  }
  void ConnectAll() {
    for (const std::u16string& name : PinNames(source.get())) {
      auto sink = CPacketSink::Create();
      ASSERT_EQ(graph->AddFilter(sink.get(), (u"Sink " + name).c_str()), S_OK);
      ASSERT_EQ(graph->ConnectDirect(PinByName(source.get(), name.c_str()).get(), sink->InputPin(), nullptr), S_OK);
      sinks.push_back(sink);
    }
  }
  IMediaControl* Control() { return Query<IMediaControl>(graph.get(), IID_IMediaControl).detach(); }
};

TEST(OrnSplitterSourceNet, AClipOverHttpPlaysLikeTheFile) {
  ORN_REQUIRE_CLIP(path, "clip.mkv");
  CPythonHttpServer server(std::filesystem::path(path).parent_path().string());
  ASSERT_TRUE(server.Running()) << "python3's HTTP server did not start";
  NetPlayback p;
  ASSERT_EQ(p.Load(server.Url("clip.mkv")), S_OK);
  EXPECT_EQ(PinNames(p.source.get()), (std::vector<std::u16string>{u"Video", u"Audio"}));
  p.ConnectAll();
  CGraphRef<IMediaControl> control = CGraphRef<IMediaControl>::Adopt(p.Control());
  ASSERT_EQ(control->Run(), S_OK);
  for (auto& sink : p.sinks) ASSERT_TRUE(sink->WaitForEndOfStreams(1, kWaitMs));
  EXPECT_EQ(p.sinks[0]->Samples().size(), ProbePackets(path, "v:0").size());
  EXPECT_EQ(control->Stop(), S_OK);
}

TEST(OrnSplitterSourceNet, StopReturnsPromptlyWhileAReadIsStalled) {
  ORN_REQUIRE_CLIP(path, "clip.mkv");
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CStallingServer server(bytes, bytes.size() / 2);
  NetPlayback p;
  ASSERT_EQ(p.Load(server.Url()), S_OK);
  p.ConnectAll();
  CGraphRef<IMediaControl> control = CGraphRef<IMediaControl>::Adopt(p.Control());
  ASSERT_EQ(control->Run(), S_OK);
  // Everything the server sent is delivered; then the demux thread waits in a read that never ends.
  ASSERT_TRUE(p.sinks[0]->WaitForSamples(1, kWaitMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Well inside the demuxer's own 20-second limit on a silent read: Stop breaks the read off.
  EXPECT_TRUE(FinishesWithin(5000, [&] { EXPECT_EQ(control->Stop(), S_OK); }));
}
TEST(OrnSplitterSourceNet, AbortOperationEndsAnOpenThatWaitsForTheServer) {
  ORN_REQUIRE_CLIP(path, "clip.mkv");
  // The server answers the request's head and then sends nothing: the open waits for the file's first bytes.
  CStallingServer server(std::string(std::filesystem::file_size(path), '\0'), 0);
  NetPlayback p;
  CGraphRef<IAMOpenProgress> progress = Query<IAMOpenProgress>(p.source.get(), IID_IAMOpenProgress);
  std::atomic<HRESULT> aborted{S_FALSE};  // not asked yet
  std::thread player([&] {
    for (int i = 0; i < 2000 && server.Answered() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    aborted = progress->AbortOperation();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(p.Load(server.Url()), E_FAIL);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  player.join();
  EXPECT_EQ(aborted, S_OK) << "the demuxer being opened takes the abort";
  // The open gives up on its own after 20 seconds; the abort ends it long before that.
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  EXPECT_TRUE(PinNames(p.source.get()).empty());
}
}  // namespace
