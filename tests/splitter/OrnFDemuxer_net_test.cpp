// The demuxer on network inputs, against small HTTP servers on the loopback interface.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "MediaFixtures.h"
#include "Mp4Crafting.h"
#include "platform/base/Unicode.h"
#include "splitter/OrnFDemuxer.h"

namespace {

// Accepts connections on 127.0.0.1 one after another and hands each to the handler (which owns the socket
// until it returns). Stops when destroyed.
class CLoopbackServer {
 public:
  explicit CLoopbackServer(std::function<void(int)> handler) : m_handler(std::move(handler)) {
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
  ~CLoopbackServer() {
    m_stop = true;
    m_thread.join();
    close(m_listen);
  }
  CLoopbackServer(const CLoopbackServer&) = delete;
  CLoopbackServer& operator=(const CLoopbackServer&) = delete;

  std::string Url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
  }
  bool Stopping() const { return m_stop; }

 private:
  void Run() {
    while (!m_stop) {
      pollfd p{m_listen, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int client = accept(m_listen, nullptr, nullptr);
      if (client < 0) continue;
      m_handler(client);
      close(client);
    }
  }

  std::function<void(int)> m_handler;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Reads the request head; false when the client went away.
bool ReadRequest(int fd, std::string* head) {
  char c;
  while (head->find("\r\n\r\n") == std::string::npos) {
    if (recv(fd, &c, 1, 0) != 1) return false;
    head->push_back(c);
  }
  return true;
}

bool SendAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

class CDemuxer {
 public:
  CDemuxer() : d(new COrnFDemuxer(nullptr, nullptr)) { d->GetNonDelegatingUnknown()->AddRef(); }
  ~CDemuxer() { d->GetNonDelegatingUnknown()->Release(); }
  CDemuxer(const CDemuxer&) = delete;
  CDemuxer& operator=(const CDemuxer&) = delete;
  COrnFDemuxer* d;
};

std::string ContainerText(const COrnFDemuxer* d, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(d->FormatContext()->metadata, key, nullptr, 0);
  return e ? e->value : "";
}

TEST(OrnFDemuxerNet, HttpFileIsReadAndMarkedAsNetwork) {
  ORN_REQUIRE_FIXTURE(path, "h264.ts");
  const std::vector<std::uint8_t> file = FixtureBytes("h264.ts");
  ASSERT_FALSE(file.empty());
  CLoopbackServer server([&](int fd) {
    std::string head;
    if (!ReadRequest(fd, &head)) return;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: " +
                              std::to_string(file.size()) + "\r\nConnection: close\r\n\r\n";
    if (SendAll(fd, reply.data(), reply.size())) SendAll(fd, file.data(), file.size());
  });
  CDemuxer d;
  ASSERT_EQ(d.d->Open(Utf8ToUtf16(server.Url("http", "/clip.ts")).c_str()), S_OK);
  EXPECT_STREQ(d.d->GetContainerFormat(), "mpegts");
  ASSERT_EQ(d.d->GetStreams(CBaseDemuxer::video)->size(), 1u);
  const int pid = d.d->GetStreams(CBaseDemuxer::video)->front().pid;
  EXPECT_EQ(d.d->GetStreamFlags(pid) & STREAM_FLAG_NETWORK, STREAM_FLAG_NETWORK);
  d.d->SetActiveStream(CBaseDemuxer::video, pid);
  int packets = 0;
  for (int i = 0; i < 1000; ++i) {
    Packet* p = nullptr;
    const HRESULT hr = d.d->GetNextPacket(&p);
    if (hr == E_FAIL) break;
    if (hr == S_OK) ++packets;
    delete p;
  }
  EXPECT_EQ(packets, 5);  // 0.2 s at 25 fps
}

// A radio stream: ICY headers name the station, metadata blocks every 8192 bytes carry the song title.
TEST(OrnFDemuxerNet, IcyStationTextsAndChangingTitle) {
  ORN_REQUIRE_FIXTURE(path, "tone.mp3");
  const std::vector<std::uint8_t> mp3 = FixtureBytes("tone.mp3");
  ASSERT_FALSE(mp3.empty());
  constexpr size_t kMetaInt = 8192;
  CLoopbackServer server([&](int fd) {
    std::string head;
    if (!ReadRequest(fd, &head)) return;
    const std::string reply =
        "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Loopback Radio\r\n"
        "icy-description: Songs for tests\r\nicy-genre: Test\r\nicy-metaint: " + std::to_string(kMetaInt) + "\r\n\r\n";
    if (!SendAll(fd, reply.data(), reply.size())) return;
    const bool wantsMeta = head.find("Icy-MetaData: 1") != std::string::npos;
    for (size_t at = 0, block = 0; at < mp3.size(); at += kMetaInt, ++block) {
      const size_t n = std::min(kMetaInt, mp3.size() - at);
      if (!SendAll(fd, mp3.data() + at, n) || n < kMetaInt || !wantsMeta) continue;
      std::string meta = block < 3 ? "StreamTitle='First - Song';" : "StreamTitle=\"Second - Song\";";
      meta.resize((meta.size() + 15) / 16 * 16, '\0');
      const unsigned char length = static_cast<unsigned char>(meta.size() / 16);
      if (!SendAll(fd, &length, 1) || !SendAll(fd, meta.data(), meta.size())) return;
    }
  });
  CDemuxer d;
  ASSERT_EQ(d.d->Open(Utf8ToUtf16(server.Url("icyx", "/radio")).c_str()), S_OK);
  // The station's texts as a player reads them.
  void* itf = nullptr;
  ASSERT_EQ(d.d->GetNonDelegatingUnknown()->QueryInterface(IID_IAMMediaContent, &itf), S_OK);
  auto* content = static_cast<IAMMediaContent*>(itf);
  for (auto [getter, expected] : {std::pair{&IAMMediaContent::get_AuthorName, "Loopback Radio"},
                                  std::pair{&IAMMediaContent::get_Description, "Songs for tests"}}) {
    BSTR text = nullptr;
    ASSERT_EQ((content->*getter)(&text), S_OK);
    EXPECT_EQ(Utf16ToUtf8(text), expected);
    SysFreeString(text);
  }
  EXPECT_EQ(ContainerText(d.d, "genre"), "Test");
  ASSERT_EQ(d.d->GetStreams(CBaseDemuxer::audio)->size(), 1u);
  d.d->SetActiveStream(CBaseDemuxer::audio, d.d->GetStreams(CBaseDemuxer::audio)->front().pid);
  std::vector<std::string> titles;
  for (int i = 0; i < 10000; ++i) {
    Packet* p = nullptr;
    const HRESULT hr = d.d->GetNextPacket(&p);
    delete p;
    if (hr == E_FAIL) break;
    // The title as a player on another thread sees it: the demuxer's copy, refreshed after each change.
    BSTR text = nullptr;
    const std::string title = SUCCEEDED(content->get_Title(&text)) ? Utf16ToUtf8(text) : "";
    SysFreeString(text);
    if (!title.empty() && (titles.empty() || titles.back() != title)) titles.push_back(title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"First - Song", "Second - Song"}));
  content->Release();
}

// Serves a file. With ranges, as a file server does: a request for "bytes=N-" gets the bytes from N as a part,
// and every reply says that parts may be asked for. Without, as a live stream comes: the whole file to every
// request, with no length.
void ServeFile(int fd, const std::vector<std::uint8_t>& file, bool ranges) {
  std::string head;
  if (!ReadRequest(fd, &head)) return;
  const size_t range = head.find("Range: bytes=");
  const size_t from = ranges && range != std::string::npos
                          ? std::min<size_t>(std::stoull(head.substr(range + 13)), file.size())
                          : 0;
  std::string reply = "Content-Type: video/x-matroska\r\nConnection: close\r\n";
  if (ranges) {
    reply += "Accept-Ranges: bytes\r\nContent-Length: " + std::to_string(file.size() - from) + "\r\n";
    if (range != std::string::npos)
      reply += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(file.size() - 1) + "/" +
               std::to_string(file.size()) + "\r\n";
  }
  reply = (ranges && range != std::string::npos ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n") +
          reply + "\r\n";
  if (SendAll(fd, reply.data(), reply.size())) SendAll(fd, file.data() + from, file.size() - from);
}

// The editions of a Matroska file are read from its start again once it is open. Over HTTP a server that
// answers range requests makes the input seekable and the file gets its titles as a local one does; a server
// that does not gives a stream that cannot go back, which has none. Either way every picture is read after.
TEST(OrnFDemuxerNet, EditionsOverHttpAreTitlesWhereTheInputCanSeek) {
  ORN_REQUIRE_FIXTURE(path, "editions.mkv");
  const std::vector<std::uint8_t> file = FixtureBytes("editions.mkv");
  ASSERT_FALSE(file.empty());
  const struct {
    bool ranges;
    int titles, title;
  } rows[] = {{true, 3, 1}, {false, 0, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ranges ? "server answers ranges" : "server sends a stream");
    CLoopbackServer server([&](int fd) { ServeFile(fd, file, row.ranges); });
    CDemuxer d;
    ASSERT_EQ(d.d->Open(Utf8ToUtf16(server.Url("http", "/editions.mkv")).c_str()), S_OK);
    ASSERT_EQ((d.d->FormatContext()->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0, row.ranges);
    EXPECT_EQ(d.d->GetNumTitles(), row.titles);
    EXPECT_EQ(d.d->GetTitle(), row.title);
    // The markers: those of the title in use, or the library's one list merged from every edition.
    std::vector<std::string> names;
    for (const DemuxerChapter& c : d.d->Chapters()) names.push_back(c.title);
    EXPECT_EQ(names, row.titles ? (std::vector<std::string>{"A", "B", "C"})
                                : (std::vector<std::string>{"Intro", "Rest", "C"}));
    ASSERT_EQ(d.d->GetStreams(CBaseDemuxer::video)->size(), 1u);
    d.d->SetActiveStream(CBaseDemuxer::video, d.d->GetStreams(CBaseDemuxer::video)->front().pid);
    int packets = 0;
    for (int i = 0; i < 10000; ++i) {
      Packet* p = nullptr;
      const HRESULT hr = d.d->GetNextPacket(&p);
      delete p;
      if (hr == E_FAIL) break;
      if (hr == S_OK) ++packets;
    }
    EXPECT_EQ(packets, 50);  // 2 s at 25 fps
  }
}

// A server that accepts and then says nothing: the open gives up at the time limit instead of hanging.
TEST(OrnFDemuxerNet, SilentServerEndsTheOpenAtTheTimeLimit) {
  CLoopbackServer server([&](int fd) {
    std::string head;
    ReadRequest(fd, &head);
    while (!server.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  CDemuxer d;
  d.d->SetOpenTimeLimit(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(d.d->Open(Utf8ToUtf16(server.Url("http", "/stall")).c_str()), E_FAIL);
  // The limit counts whole seconds: more than one has passed, and nothing hangs.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::seconds(1));
  EXPECT_LT(elapsed, std::chrono::seconds(30));
  EXPECT_EQ(d.d->FormatContext(), nullptr);
}

// An abort from another thread ends a blocked open at once.
TEST(OrnFDemuxerNet, AbortEndsABlockedOpen) {
  CLoopbackServer server([&](int fd) {
    std::string head;
    ReadRequest(fd, &head);
    while (!server.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  CDemuxer d;
  std::thread aborter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    d.d->AbortOpening(1, 0);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(d.d->Open(Utf8ToUtf16(server.Url("http", "/stall")).c_str()), E_FAIL);
  aborter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

// An MP4 file served over HTTP (a stream that cannot seek: the server takes no ranges) whose tables declare far
// more samples than it holds is refused, for every kind of table, as a local file is; a real one served the
// same way opens.
TEST(OrnFDemuxerNet, AnMp4OverHttpThatDeclaresMoreThanItHoldsIsRefused) {
  ORN_REQUIRE_FIXTURE(real, "faststart.mp4");
  // A refused open may leave the server still sending the last file while the next one is set: each request
  // serves its own copy.
  std::mutex servingLock;
  std::vector<std::uint8_t> serving;
  auto serve = [&](std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(servingLock);
    serving = std::move(bytes);
  };
  CLoopbackServer server([&](int fd) {
    std::string head;
    if (!ReadRequest(fd, &head)) return;
    std::vector<std::uint8_t> bytes;
    {
      std::lock_guard<std::mutex> lock(servingLock);
      bytes = serving;
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                              std::to_string(bytes.size()) + "\r\nConnection: close\r\n\r\n";
    if (SendAll(fd, reply.data(), reply.size())) SendAll(fd, bytes.data(), bytes.size());
  });
  for (const mp4craft::HostileKind& kind : mp4craft::HostileKinds()) {
    SCOPED_TRACE(kind.what);
    serve(kind.make(8192, 85000000));
    CDemuxer d;
    EXPECT_EQ(d.d->Open(Utf8ToUtf16(server.Url("http", "/hostile.mp4")).c_str()), E_FAIL);
    EXPECT_EQ(d.d->FormatContext(), nullptr);
  }
  serve(FixtureBytes("faststart.mp4"));
  CDemuxer d;
  EXPECT_EQ(d.d->Open(Utf8ToUtf16(server.Url("http", "/real.mp4")).c_str()), S_OK);
  EXPECT_STREQ(d.d->GetContainerFormat(), "mp4");
}

}  // namespace
