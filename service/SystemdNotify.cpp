/*
 * Sends a systemd notification as a single datagram to the Unix socket named in NOTIFY_SOCKET, and
 * turns a service status into the text of such a message.
 */
#include "service/SystemdNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool NotifyServiceManager(const std::string& message) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (path == nullptr || (path[0] != '/' && path[0] != '@')) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(path);
  // Refusing a name that would fill sun_path keeps at least one zero byte of the zeroed struct
  // behind a filesystem path.
  if (length >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path, length);
  // A leading '@' names a socket in the abstract namespace, whose name starts with a NUL byte.
  if (path[0] == '@') addr.sun_path[0] = '\0';
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The address ends exactly with the name: in an abstract name every counted byte is significant,
  // so passing sizeof(addr) would reach for a different socket.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const ssize_t sent =
      ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr), size);
  ::close(fd);
  return sent == static_cast<ssize_t>(message.size());
}

std::string ServiceManagerMessage(const SERVICE_STATUS& status) {
  switch (status.dwCurrentState) {
    case SERVICE_START_PENDING:
      return "STATUS=Starting";
    case SERVICE_RUNNING:
      return "READY=1\nSTATUS=Waiting for the camera's run request";
    case SERVICE_STOP_PENDING:
      return "STOPPING=1\nSTATUS=Stopping";
    default:
      return "STATUS=Stopped";
  }
}
