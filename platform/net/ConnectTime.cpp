/*
 * Times a TCP connect. The name is resolved first, then the first address found is connected
 * through a non-blocking socket and poll, so that the wait can be bounded; the measuring socket is
 * closed whatever the outcome.
 */
#include "platform/net/ConnectTime.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

bool ConnectWithTimeout(int socket, const sockaddr* address, unsigned addressLength, int timeoutMs) {
  const int flags = fcntl(socket, F_GETFL, 0);
  if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  bool connected = false;
  if (connect(socket, address, addressLength) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    pollfd entry{socket, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // Zero means the time ran out, and connected then stays false.
    if (ready == 1) {
      int error = 0;
      socklen_t length = sizeof error;
      connected = getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  // After a failure the socket stays non-blocking; MeasureConnectMs only closes it.
  if (connected) fcntl(socket, F_SETFL, flags);
  return connected;
}

std::optional<int> MeasureConnectMs(const std::string& host, int port, int timeoutMs) {
  if (host.empty()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr)
    return std::nullopt;
  std::optional<int> result;
  const int s = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (s >= 0) {
    // Started after the lookup, so slow name resolution does not worsen a server's figure.
    const auto start = std::chrono::steady_clock::now();
    if (ConnectWithTimeout(s, found->ai_addr, found->ai_addrlen, timeoutMs)) {
      // The cast drops fractions: 12.9 ms gives 12, and a connect under 1 ms gives 0, which is
      // still a success and not the same as none.
      result = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start).count());
    }
    close(s);
  }
  freeaddrinfo(found);
  return result;
}
