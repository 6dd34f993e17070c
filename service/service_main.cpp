// OrnvisService: starts the main program when the virtual camera device asks for it. It runs as the
// user's systemd service (type notify: it tells the manager when it is ready and when it stops) or as a
// plain process; SIGTERM or SIGINT stops it, the way the manager's stop does.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "service/LauncherService.h"
#include "service/SystemdNotify.h"

int main() {
  // Only the main thread takes the stop signals, one at a time, as the control handler's calls; the mask
  // is set before any thread exists, so every thread inherits it.
  sigset_t controls;
  sigemptyset(&controls);
  sigaddset(&controls, SIGTERM);
  sigaddset(&controls, SIGINT);
  sigaddset(&controls, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &controls, nullptr);
  // The programs started are never waited for: the kernel reaps them.
  signal(SIGCHLD, SIG_IGN);

  CLauncherService service(SystemLauncherServices(),
                           [](const SERVICE_STATUS& status) { NotifyServiceManager(ServiceManagerMessage(status)); });
  const pthread_t dispatcher = pthread_self();
  std::atomic<bool> routineEnded{false};
  std::thread routine([&] {
    service.ServiceMain();
    routineEnded = true;
    pthread_kill(dispatcher, SIGUSR1);
  });
  while (!routineEnded) {
    int signal = 0;
    if (sigwait(&controls, &signal) != 0) continue;
    if (signal == SIGTERM || signal == SIGINT) service.ServiceCtrlHandler(SERVICE_CONTROL_STOP);
  }
  routine.join();
  return 0;
}
