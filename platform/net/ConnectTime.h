#pragma once
// How long a TCP connect to a server takes: the ingest-server list ranks servers by it.
#include <optional>
#include <string>

// Connects a socket (already created, blocking) to the address within timeoutMs; true only when the
// connection stands. On Linux a failed non-blocking connect also wakes the wait as writable, so the
// socket's own error decides, never the wake-up alone. The socket is blocking again on success.
bool ConnectWithTimeout(int socket, const struct sockaddr* address, unsigned addressLength, int timeoutMs);

// Resolves host (IPv4) and times one connect to port; the milliseconds on success, none when the name does
// not resolve or the connect fails or takes longer than timeoutMs.
std::optional<int> MeasureConnectMs(const std::string& host, int port, int timeoutMs);
