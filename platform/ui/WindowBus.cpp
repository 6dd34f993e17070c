/*
 * Makes windows findable by caption through Unix sockets and carries messages to them. Each
 * registration binds a socket named after caption tag, pid and serial; a thread of its own listens
 * there and hands complete messages to PostMessage for the local window. A search lists the folder
 * for the tag, tries to connect to the matches and returns a tagged handle for the first that
 * answers. A post to that handle looks up the path and opens a fresh connection for one message.
 * The mutex of the bus guards the registrations, the remote handles and both counters.
 */
#include "platform/ui/WindowBus.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/KnownFolders.h"
#include "platform/ui/WindowInternals.h"

namespace {

// What crosses the socket: one message, fixed size, host byte order (both ends are this machine).
struct WireMessage {
  std::uint32_t msg;
  // Fills the gap before the 64-bit fields: 4 + 4 + 8 + 8 = 24 bytes, with no hidden padding sent.
  // Sender and receiver may be different programs, so a layout change must reach both.
  std::uint32_t reserved;
  std::uint64_t wParam;
  std::int64_t lParam;
};
static_assert(sizeof(WireMessage) == 24);

// Remote handles carry this bit; local ones are small counters.
constexpr std::uintptr_t kRemoteTag = std::uintptr_t(1) << 62;

// With create false the returned folder may not exist; SocketsOf then finds no sockets in it.
std::string BusFolder(bool create) {
  std::string root = GetRuntimeFolder(create);
  if (root.empty()) return {};
  std::string folder = root + "/ornvis-windows";
  if (create && !CreateFolderTree(folder)) return {};
  return folder;
}

// Socket names hold a hash of the caption (captions may be long or hold any character; a socket path may
// not). 64 bits make a collision between two captions of one user's windows a non-issue.
std::string CaptionTag(const std::string& caption) {
  // Registering and searching programs must compute the same tag for a caption, so this loop is
  // part of the protocol. Overflow wraps, as the type is unsigned, and the format pads the result
  // to 16 digits.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : caption) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
  return text;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit too: with the 108 bytes Linux gives sun_path, 107 characters are
  // the most.
  if (path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads one message from a connected client, giving up after a second so a stuck client cannot stop the
// listener.
bool ReadMessage(int fd, WireMessage& m) {
  auto* bytes = reinterpret_cast<char*>(&m);
  // A stream may deliver the 24 bytes in pieces, so the loop goes on until the struct is full. A
  // read of 0 means the client closed, as FindWindowExcept does after its probe; Listen then posts
  // nothing.
  std::size_t got = 0;
  while (got < sizeof(m)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return false;
    ssize_t n = read(fd, bytes + got, sizeof(m) - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

class Registration {
 public:
  Registration(HWND hwnd, int fd, std::string path) : m_hwnd(hwnd), m_fd(fd), m_path(std::move(path)) {
    // The pipe must be set up before the thread starts, since Listen uses m_wake without a lock.
    if (pipe2(m_wake, O_CLOEXEC) != 0) m_wake[0] = m_wake[1] = -1;
    m_thread = std::thread([this] { Listen(); });
  }
  ~Registration() {
    // Nobody reads this byte, so the pipe stays readable and the wake-up is not lost while the
    // listener is busy with a client. The join has to come before the closes, because the thread
    // still uses these descriptors.
    if (m_wake[1] >= 0) (void)!write(m_wake[1], "x", 1);
    m_stop = true;
    m_thread.join();
    unlink(m_path.c_str());
    close(m_fd);
    if (m_wake[0] >= 0) close(m_wake[0]);
    if (m_wake[1] >= 0) close(m_wake[1]);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  void Listen() {
    while (!m_stop) {
      pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
      // Without the pipe only the socket is watched, and the 200 ms timeout lets the loop notice
      // m_stop. fds[1].revents then keeps its initial 0.
      int n = poll(fds, m_wake[0] >= 0 ? 2 : 1, m_wake[0] >= 0 ? -1 : 200);
      if (n < 0 && errno != EINTR) return;
      if (m_stop || (fds[1].revents & POLLIN)) return;
      if (!(fds[0].revents & POLLIN)) continue;
      int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      WireMessage m{};
      if (ReadMessage(client, m)) {
        PostMessage(m_hwnd, m.msg, static_cast<WPARAM>(m.wParam), static_cast<LPARAM>(m.lParam));
      }
      close(client);
    }
  }

  HWND m_hwnd;
  int m_fd;
  std::string m_path;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

struct Bus {
  std::mutex lock;
  std::map<HWND, std::unique_ptr<Registration>> registrations;
  std::map<std::uintptr_t, std::string> remotes;  // remote handle -> socket path
  std::uintptr_t nextRemote = 1;
  unsigned nextSocket = 1;
};

Bus& TheBus() {
  static Bus bus;
  return bus;
}

int ConnectTo(const std::string& path) {
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    // close may change errno, and FindWindowExcept decides by it whether to remove the socket
    // file.
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::vector<std::string> SocketsOf(const std::string& folder, const std::string& tag) {
  std::vector<std::string> found;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.compare(0, tag.size() + 1, tag + "-") == 0) found.push_back(folder + "/" + name);
  }
  closedir(dir);
  // Gives repeated searches the same order of trial. It is text order, so for one tag pid 1000
  // comes before pid 999.
  std::sort(found.begin(), found.end());
  return found;
}

// A path keeps its handle, so finding the same window twice gives equal handles; the first one is
// kRemoteTag | 1. Entries are not removed when the window goes away: a stale handle shows only
// when a post to it fails.
HWND RemoteHandleFor(const std::string& path) {
  Bus& bus = TheBus();
  std::lock_guard<std::mutex> guard(bus.lock);
  for (const auto& [handle, known] : bus.remotes) {
    if (known == path) return reinterpret_cast<HWND>(handle);
  }
  std::uintptr_t handle = kRemoteTag | bus.nextRemote++;
  bus.remotes[handle] = path;
  return reinterpret_cast<HWND>(handle);
}

}  // namespace

BOOL RegisterWindowCaption(HWND hwnd, const std::string& caption) {
  if (!IsLocalWindow(hwnd)) return FALSE;
  // From here on the old caption is gone, even if a later step fails and returns FALSE.
  UnregisterWindowCaption(hwnd);
  std::string folder = BusFolder(true);
  if (folder.empty()) return FALSE;
  Bus& bus = TheBus();
  unsigned serial;
  {
    std::lock_guard<std::mutex> guard(bus.lock);
    // The serial keeps apart two windows of one process with the same caption. A window registered
    // again gets a new path, so handles found earlier stop reaching it and must be looked up anew.
    serial = bus.nextSocket++;
  }
  std::string path = folder + "/" + CaptionTag(caption) + "-" + std::to_string(getpid()) + "-" + std::to_string(serial);
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return FALSE;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return FALSE;
  unlink(path.c_str());  // left by a dead process that had our pid
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return FALSE;
  }
  auto reg = std::make_unique<Registration>(hwnd, fd, path);
  std::lock_guard<std::mutex> guard(bus.lock);
  bus.registrations[hwnd] = std::move(reg);
  return TRUE;
}

void UnregisterWindowCaption(HWND hwnd) {
  std::unique_ptr<Registration> gone;
  {
    Bus& bus = TheBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    auto it = bus.registrations.find(hwnd);
    if (it == bus.registrations.end()) return;
    gone = std::move(it->second);
    bus.registrations.erase(it);
  }
  // Joins the listener outside the bus lock.
}

HWND FindWindowExcept(const std::string& caption, HWND except) {
  std::string folder = BusFolder(false);
  if (folder.empty()) return nullptr;
  std::string excluded;
  {
    Bus& bus = TheBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    auto it = bus.registrations.find(except);
    if (it != bus.registrations.end()) excluded = it->second->Path();
  }
  for (const std::string& path : SocketsOf(folder, CaptionTag(caption))) {
    if (path == excluded) continue;
    int fd = ConnectTo(path);
    if (fd < 0) {
      if (errno == ECONNREFUSED) unlink(path.c_str());  // nobody listens: its process died
      continue;
    }
    close(fd);  // the window's listener reads nothing from a connection that sends nothing
    // This holds for a window of this process as well: its handle is tagged too, and posts to it
    // go through the socket.
    return RemoteHandleFor(path);
  }
  return nullptr;
}

bool IsRemoteWindow(HWND hwnd) { return (reinterpret_cast<std::uintptr_t>(hwnd) & kRemoteTag) != 0; }

BOOL PostRemoteMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::string path;
  {
    Bus& bus = TheBus();
    std::lock_guard<std::mutex> guard(bus.lock);
    auto it = bus.remotes.find(reinterpret_cast<std::uintptr_t>(hwnd));
    if (it == bus.remotes.end()) return FALSE;
    path = it->second;
  }
  int fd = ConnectTo(path);
  if (fd < 0) return FALSE;
  WireMessage m{msg, 0, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)};
  const auto* bytes = reinterpret_cast<const char*>(&m);
  std::size_t sent = 0;
  while (sent < sizeof(m)) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE, which by default
    // would end the process.
    ssize_t n = send(fd, bytes + sent, sizeof(m) - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  close(fd);
  // TRUE means that the socket took all the bytes, not that the window has handled the message.
  return sent == sizeof(m) ? TRUE : FALSE;
}
