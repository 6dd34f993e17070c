// The launcher's routine with a fake device, process table and launcher.
#include "service/LauncherService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "include/VirtualCameraRows.h"

namespace {
using namespace std::chrono_literals;

// A device whose request is shared between the test and the routine's thread, hence the atomics.
// The count starts at 1 for the harness, which holds the object as a member, and reaching 0
// deletes nothing, so a test can read it afterwards to find a reference that was not released.
class CFakeCamera final : public TVirtualCameraRows<> {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }
  HRESULT SetRunRequest(LONG value) override {
    if (FAILED(setResult)) return setResult;
    request = value;
    return S_OK;
  }
  HRESULT GetRunRequest(LONG* value) override {
    // Counted before the failure check, so failed reads count too. The tests use the number to
    // tell that the routine is polling.
    ++reads;
    if (FAILED(getResult)) return getResult;
    *value = request;
    return S_OK;
  }
  HRESULT GetRequestedSizes(DWORD*) override { return E_NOTIMPL; }

  std::atomic<LONG> request{0};
  std::atomic<int> reads{0};
  // Unlike the request, the two results are plain fields, so a test sets them before the routine
  // starts.
  HRESULT getResult = S_OK;
  HRESULT setResult = S_OK;
  std::atomic<ULONG> m_refs{1};

 private:
  HRESULT PutFrameOfRow(int, const BYTE*) override { return E_NOTIMPL; }
};

// Holds the fakes and what they record. The callbacks made by Make keep a pointer to it, so it
// must stay in place and outlive the service. The lock guards the three lists; tests read them
// directly only once the routine has ended.
struct Harness {
  CFakeCamera camera;
  bool deviceFound = true;
  DWORD runningPid = 0;
  std::mutex lock;
  std::vector<std::string> launches;
  std::vector<std::string> debug;
  std::vector<DWORD> states;

  CLauncherService Make(DWORD pollMs = 10) {
    LauncherServices services;
    services.serviceDirectory = [] { return std::string("/opt/ornvis/bin/"); };
    services.findDevice = [this]() -> IVirtualCameraControl* {
      if (!deviceFound) return nullptr;
      // The service receives a reference of its own, so the count is back at 1 only if it releases
      // the device.
      camera.AddRef();
      return &camera;
    };
    // A pid of 0 stands for a program that is not running, and so does a search for another name.
    services.findProcess = [this](const std::string& name) { return name == "Ornvis" ? runningPid : 0; };
    services.startInUserSession = [this](const std::string& path) {
      std::lock_guard<std::mutex> guard(lock);
      launches.push_back(path);
      return true;
    };
    services.debugOutput = [this](const std::string& text) {
      std::lock_guard<std::mutex> guard(lock);
      debug.push_back(text);
    };
    services.pollPeriodMs = pollMs;
    return CLauncherService(services, [this](const SERVICE_STATUS& status) {
      std::lock_guard<std::mutex> guard(lock);
      states.push_back(status.dwCurrentState);
    });
  }
  size_t Launches() {
    std::lock_guard<std::mutex> guard(lock);
    return launches.size();
  }
};

bool WaitFor(const std::function<bool()>& done) {
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One last look after the deadline catches a condition that came true during the final sleep.
  return done();
}

TEST(LauncherService, ARequestWhileTheProgramIsAbsentIsClearedAndStartsItOnce) {
  Harness h;
  CLauncherService service = h.Make();
  std::thread routine([&] { service.ServiceMain(); });
  h.camera.request = 1;
  EXPECT_TRUE(WaitFor([&] { return h.Launches() == 1 && h.camera.request == 0; }));
  const int readsThen = h.camera.reads;
  // Waits for at least four more polls, which gives a mistaken second launch the time to happen.
  EXPECT_TRUE(WaitFor([&] { return h.camera.reads > readsThen + 3; }));
  service.ServiceCtrlHandler(SERVICE_CONTROL_STOP);
  routine.join();
  EXPECT_EQ(h.launches, std::vector<std::string>{"/opt/ornvis/bin/Ornvis"});
  EXPECT_EQ(h.camera.m_refs, 1u);  // the device is released
}

TEST(LauncherService, ARequestWhileTheProgramRunsIsClearedAndStartsNothing) {
  Harness h;
  h.runningPid = 4242;
  CLauncherService service = h.Make();
  std::thread routine([&] { service.ServiceMain(); });
  h.camera.request = 1;
  // Only the clearing can be waited for. That nothing was launched is checked after the join, when
  // the routine can no longer start anything.
  EXPECT_TRUE(WaitFor([&] { return h.camera.request == 0; }));
  service.ServiceCtrlHandler(SERVICE_CONTROL_STOP);
  routine.join();
  EXPECT_EQ(h.Launches(), 0u);
}

// A stop is seen at once, not after the polling period; STOPPED is reported once, last, by the routine.
TEST(LauncherService, StopWakesTheLoopAndStoppedComesOnlyAtItsEnd) {
  Harness h;
  CLauncherService service = h.Make(60 * 60 * 1000);
  std::thread routine([&] { service.ServiceMain(); });
  // One read shows that the routine has begun to poll. The next poll is an hour away, so only the
  // stop can end it in time.
  ASSERT_TRUE(WaitFor([&] { return h.camera.reads >= 1; }));
  service.ServiceCtrlHandler(SERVICE_CONTROL_STOP);
  routine.join();  // would wait an hour if the stop did not wake the loop
  EXPECT_EQ(h.states, (std::vector<DWORD>{SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}));
  service.ServiceCtrlHandler(SERVICE_CONTROL_STOP);  // after the end: nothing changes
  service.ServiceCtrlHandler(SERVICE_CONTROL_INTERROGATE);
  EXPECT_EQ(h.states.back(), SERVICE_STOPPED);
  EXPECT_EQ(h.states.size(), 4u);
}

TEST(LauncherService, EndsStoppedWhenTheDeviceFailsOrIsMissing) {
  struct Case {
    const char* what;
    bool found;
    HRESULT get;
    HRESULT set;
    const char* debug;
  };
  // Each case breaks one step: finding the device, reading the request or clearing it. The request
  // is 1 and no program runs, so a routine that ignored the failure would go on to launch. A null
  // debug text means that the output is not checked.
  const Case cases[] = {
      {"no device", false, S_OK, S_OK, "No proxy"},
      {"the request cannot be read", true, E_FAIL, S_OK, nullptr},
      {"the request cannot be cleared", true, S_OK, E_FAIL, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.deviceFound = c.found;
    h.camera.getResult = c.get;
    h.camera.setResult = c.set;
    h.camera.request = 1;
    // With an hour between polls, a routine that tried again instead of ending would hang the test
    // here.
    CLauncherService service = h.Make(60 * 60 * 1000);
    service.ServiceMain();  // returns by itself
    EXPECT_EQ(h.states.back(), SERVICE_STOPPED);
    EXPECT_EQ(std::count(h.states.begin(), h.states.end(), SERVICE_STOPPED), 1);
    EXPECT_EQ(h.Launches(), 0u);
    EXPECT_EQ(h.camera.m_refs, 1u);
    if (c.debug != nullptr) {
      EXPECT_EQ(h.debug, std::vector<std::string>{c.debug});
    }
  }
}

// Drives the status reporter alone, through a whole life of the service. The pending states take
// the next number, 1 for the start and 2 for the stop; running reports 0 in between without
// setting the count back.
TEST(LauncherService, CheckPointsCountOnlyPendingStates) {
  std::vector<SERVICE_STATUS> reports;
  CServiceStatus status([&](const SERVICE_STATUS& s) { reports.push_back(s); });
  status.ReportStatus(SERVICE_START_PENDING, 4000);
  status.ReportStatus(SERVICE_RUNNING, 0);
  status.ReportStatus(SERVICE_STOP_PENDING, 0);
  status.ReportStatus(SERVICE_STOPPED, 0);
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].dwCheckPoint, 1u);
  // No control is accepted while starting; stop is accepted once the service runs.
  EXPECT_EQ(reports[0].dwControlsAccepted, 0u);
  EXPECT_EQ(reports[0].dwWaitHint, 4000u);
  EXPECT_EQ(reports[1].dwCheckPoint, 0u);
  EXPECT_EQ(reports[1].dwControlsAccepted, SERVICE_ACCEPT_STOP);
  EXPECT_EQ(reports[2].dwCheckPoint, 2u);
  EXPECT_EQ(reports[3].dwCheckPoint, 0u);
}
}  // namespace
