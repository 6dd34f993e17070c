// Connect times to loopback peers.
#include "platform/net/ConnectTime.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback listener on a free port.
int Listen(int& port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(s, 4);
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return s;
}

TEST(ConnectTime, LoopbackListenerAndClosedPort) {
  int port = 0;
  const int listener = Listen(port);
  EXPECT_TRUE(MeasureConnectMs("127.0.0.1", port, 1000).has_value());
  close(listener);
  // A refused connect also wakes the wait as writable on Linux: it must still count as no connection.
  EXPECT_FALSE(MeasureConnectMs("127.0.0.1", port, 1000).has_value());
  EXPECT_FALSE(MeasureConnectMs("", port, 1000).has_value());
}

}  // namespace
