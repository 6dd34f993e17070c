// HTTP GET against a loopback server that answers one canned reply per connection.
#include "platform/net/HttpGet.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// Serves `reply` to one connection; the port is known once constructed.
class COneShotServer {
 public:
  explicit COneShotServer(std::string reply) : m_reply(std::move(reply)) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed port asks the kernel for a free one, which getsockname then reads back.
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, 1);
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, since the thread uses m_listener and m_reply. A client may connect before
    // accept runs, because the socket is already listening.
    m_thread = std::thread([this] {
      const int client = accept(m_listener, nullptr, nullptr);
      if (client < 0) return;
      char request[4096];
      (void)!read(client, request, sizeof request);
      std::size_t sent = 0;
      // A write may take only part of the reply, so the loop goes on from the bytes already sent.
      while (sent < m_reply.size()) {
        const ssize_t n = write(client, m_reply.data() + sent, m_reply.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      close(client);
    });
  }
  ~COneShotServer() {
    // On Linux this wakes an accept still waiting, so the join ends even if no client came. The
    // descriptor is closed after the join, so the thread cannot use a closed number.
    shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    close(m_listener);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/list"; }

 private:
  std::string m_reply;
  int m_listener = -1;
  int m_port = 0;
  std::thread m_thread;
};

std::string Reply(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(HttpGet, ReadsTheWholeBodyUpToTheCap) {
  // 8292 bytes against a cap of 1048576.
  const std::string big(8192 + 100, 'x');  // past the 8 KB the old reader kept
  COneShotServer server(Reply("200 OK", big));
  const HttpGetResult result = HttpGet(server.Url(), 1 << 20, 5000);
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.body, big);
}

TEST(HttpGet, RefusesABodyPastTheCapWhole) {
  COneShotServer server(Reply("200 OK", std::string(2000, 'y')));
  const HttpGetResult result = HttpGet(server.Url(), 1000, 5000);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.tooLarge);
  // No first 1000 bytes are handed over: a body over the cap gives an empty result.
  EXPECT_TRUE(result.body.empty());
}

TEST(HttpGet, StatusAndUnreachableServer) {
  {
    COneShotServer server(Reply("404 Not Found", "gone"));
    const HttpGetResult result = HttpGet(server.Url(), 1000, 5000);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 404);
  }
  int port = 0;
  {
    COneShotServer closed(Reply("200 OK", ""));
    port = std::stoi(closed.Url().substr(17));
    // Uses up the one accept; leaving the block then closes the listener, so nothing listens on
    // that port.
    HttpGet(closed.Url(), 10, 5000);
  }
  const HttpGetResult result = HttpGet("http://127.0.0.1:" + std::to_string(port) + "/", 1000, 2000);
  EXPECT_FALSE(result.ok);
  // Status 0 with an error text tells a failed connection from an HTTP refusal such as the 404
  // above.
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.error.empty());
}

}  // namespace
