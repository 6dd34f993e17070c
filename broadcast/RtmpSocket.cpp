/*
 * Sets time-outs, waits for room to write and masks SIGPIPE, through POSIX calls on a plain
 * descriptor.
 */
#include "broadcast/RtmpSocket.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

bool SetSocketTimeouts(int socket, int milliseconds) {
  timeval tv{};
  // 1500 ms becomes 1 s and 500000 us.
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = (milliseconds % 1000) * 1000;
  const bool rcv = setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
  const bool snd = setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
  return rcv && snd;
}

bool WaitWritable(int socket, int milliseconds) {
  pollfd fd{socket, POLLOUT, 0};
  const int ready = poll(&fd, 1, milliseconds);
  if (ready < 0) return false;
  // After a time-out poll leaves revents at 0, so this yields true.
  return (fd.revents & (POLLERR | POLLNVAL)) == 0;
}

void BlockSigpipeOnThisThread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  // Changes this thread's mask only; threads it starts later inherit it.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
