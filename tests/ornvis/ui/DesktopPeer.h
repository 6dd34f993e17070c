#pragma once
// Programs of a user's desktop started on the test's display by the program tests.
// Include after gtest: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "tests/platform/ui/XvfbFixture.h"

// A program of a user's desktop on the test's display, for as long as the object lives: a compositing
// manager (the toolkit then blends windows that ask for it) or a window manager. Each says it runs by
// taking a selection of the screen.
class CDesktopPeer {
 public:
  CDesktopPeer(Display* display, std::vector<const char*> argv, const char* selection)
      : m_display(display), m_selection(XInternAtom(display, selection, False)) {
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
      setenv("DISPLAY", TestDisplay().c_str(), 1);
      execvp(argv[0], const_cast<char* const*>(argv.data()));
      _exit(127);
    }
  }
  ~CDesktopPeer() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  CDesktopPeer(const CDesktopPeer&) = delete;
  CDesktopPeer& operator=(const CDesktopPeer&) = delete;

  bool Running() const { return XGetSelectionOwner(m_display, m_selection) != None; }

 private:
  Display* m_display;
  Atom m_selection;
  pid_t m_pid = -1;
};

// openbox, a window manager that puts every window it manages into a frame window of its own.
class CWindowManager : public CDesktopPeer {
 public:
  explicit CWindowManager(Display* display)
      : CDesktopPeer(display, {"openbox", "--sm-disable"}, "WM_S0") {}
};
