#pragma once
// A loopback HTTP server for tests: answers GET requests by path from a table the test fills, one request
// per connection, on a thread of its own. A path may be made to stall (the server then never answers it),
// and an unknown path gets 404.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class CLoopbackHttpServer {
 public:
  CLoopbackHttpServer() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, 16);
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CLoopbackHttpServer() {
    m_stop = true;
    m_thread.join();
    for (int client : m_stalled) close(client);
    close(m_listener);
  }

  void Put(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_bodies[path] = body;
  }
  void Stall(const std::string& path) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stallPaths.insert(path);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  int Requests() const { return m_requests.load(); }

 private:
  void Serve() {
    while (!m_stop) {
      pollfd p{m_listener, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int client = accept(m_listener, nullptr, nullptr);
      if (client < 0) continue;
      Answer(client);
    }
  }

  void Answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    ++m_requests;
    const auto start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    std::string reply;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (m_stallPaths.count(path) != 0) {
        m_stalled.push_back(client);  // kept open and silent until the server ends
        return;
      }
      const auto found = m_bodies.find(path);
      const std::string status = found == m_bodies.end() ? "404 Not Found" : "200 OK";
      const std::string body = found == m_bodies.end() ? std::string() : found->second;
      reply = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n\r\n" + body;
    }
    std::size_t sent = 0;
    while (sent < reply.size()) {
      const ssize_t n = write(client, reply.data() + sent, reply.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    close(client);
  }

  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_requests{0};
  std::mutex m_lock;  // the tables below
  std::map<std::string, std::string> m_bodies;
  std::set<std::string> m_stallPaths;
  std::vector<int> m_stalled;  // touched by the serving thread only, then by the destructor after the join
  std::thread m_thread;
};
