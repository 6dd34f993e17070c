#include "ornvis/ui/BroadcastModule.h"

#include <time.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

struct DeferredModule {
  std::mutex lock;  // guards the two fields
  HMODULE module = nullptr;
  IsFinishProc isFinish = nullptr;
  std::function<void()> finished;
};

DeferredModule& Deferred() {
  static DeferredModule deferred;
  return deferred;
}

}  // namespace

void WaitForCallbacksToLeave() {
  // A callback still inside the library's code would have it unmapped under it. A box the callbacks show
  // goes to the UI thread, so none of them blocks for long.
  while (CCallbackInProgress::Running() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool CBroadcastModule::Load(std::string& error) {
  m_hModule = LoadLibrary(kFileName);
  if (m_hModule == nullptr) error = std::string(kFileName) + ": " + GetModuleErrorText();
  return m_hModule != nullptr;
}

void CBroadcastModule::Unload() {
  if (m_hModule == nullptr) return;
  WaitForCallbacksToLeave();
  FreeLibrary(m_hModule);
  m_hModule = nullptr;
}

void CBroadcastModule::Defer(IsFinishProc isFinish, std::function<void()> finished) {
  if (m_hModule == nullptr) return;
  DeferredModule& deferred = Deferred();
  std::lock_guard<std::mutex> lock(deferred.lock);
  // At most one session can be ending: a new one is refused while the slot is taken.
  if (deferred.module != nullptr) FreeLibrary(deferred.module);
  deferred.module = m_hModule;
  deferred.isFinish = isFinish;
  deferred.finished = std::move(finished);
  m_hModule = nullptr;
}

bool IsDeferredSessionEnding() {
  DeferredModule& deferred = Deferred();
  std::lock_guard<std::mutex> lock(deferred.lock);
  return deferred.module != nullptr;
}

void PollDeferredUnload() {
  DeferredModule& deferred = Deferred();
  HMODULE module = nullptr;
  std::function<void()> finished;
  {
    std::lock_guard<std::mutex> lock(deferred.lock);
    if (deferred.module == nullptr || (deferred.isFinish != nullptr && !deferred.isFinish())) return;
    module = deferred.module;
    finished = std::move(deferred.finished);
    deferred.module = nullptr;
    deferred.isFinish = nullptr;
  }
  // The library has said all it will: its last lines are in before the outcome is told.
  WaitForCallbacksToLeave();
  if (finished) finished();
  FreeLibrary(module);
}

std::int64_t SessionTimeStamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
  return (static_cast<std::int64_t>(now.tv_sec) + kSecondsFrom1601To1970) * 10000000LL + now.tv_nsec / 100;
}
