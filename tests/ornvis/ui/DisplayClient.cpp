#include <chrono>

// The probes first: the class's header includes Xlib, whose macros clash with names the probes bring.
#include "tests/ornvis/ui/ProgramProbes.h"
#include "tests/ornvis/ui/DisplayClient.h"

CDisplayClient::CDisplayClient() : m_display(probes::OpenProbeDisplay()) {}

CDisplayClient::~CDisplayClient() {
  Stop();
  probes::CloseProbeDisplay(m_display);
}

void CDisplayClient::Start() {
  if (m_display != nullptr && !m_thread.joinable()) m_thread = std::thread([this] { Run(); });
}

void CDisplayClient::Stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

void CDisplayClient::Run() {
  while (!m_stop) {
    if (XPending(m_display) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    XEvent event;
    XNextEvent(m_display, &event);
    Handle(event);
    XSync(m_display, False);
  }
}
