// The local windows: handle -> handler, and message delivery to the UI thread.
#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/base/UiThread.h"
#include "platform/ui/WindowBus.h"
#include "platform/ui/WindowInternals.h"

namespace {

struct WindowTable {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, IWindowHandler*> windows;
  std::uintptr_t next = 1;
};

WindowTable& Table() {
  static WindowTable table;
  return table;
}

std::uintptr_t Key(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

}  // namespace

HWND RegisterWindow(IWindowHandler* handler) {
  if (handler == nullptr) return nullptr;
  WindowTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  std::uintptr_t key = t.next++;
  t.windows[key] = handler;
  return reinterpret_cast<HWND>(key);
}

void UnregisterWindow(HWND hwnd) {
  {
    WindowTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.windows.erase(Key(hwnd));
  }
  KillWindowTimers(hwnd);
  UnregisterWindowCaption(hwnd);
}

bool IsLocalWindow(HWND hwnd) { return FindWindowHandler(hwnd) != nullptr; }

IWindowHandler* FindWindowHandler(HWND hwnd) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.windows.find(Key(hwnd));
  return it == t.windows.end() ? nullptr : it->second;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (IsRemoteWindow(hwnd)) return PostRemoteMessage(hwnd, msg, wParam, lParam);
  if (!IsLocalWindow(hwnd)) return FALSE;
  // The handler is looked up again on the UI thread: the window may be gone by then.
  bool posted = PostToUiThread([hwnd, msg, wParam, lParam] {
    if (IWindowHandler* handler = FindWindowHandler(hwnd)) handler->OnWindowMessage(msg, wParam, lParam);
  });
  return posted ? TRUE : FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (IsUiThread()) {
    IWindowHandler* handler = FindWindowHandler(hwnd);
    return handler ? handler->OnWindowMessage(msg, wParam, lParam) : 0;
  }
  if (!IsLocalWindow(hwnd)) return 0;
  // The promise lives in the task: a UI loop that drops the task unrun breaks it, and the caller gets 0
  // instead of waiting for ever.
  auto promise = std::make_shared<std::promise<LRESULT>>();
  std::future<LRESULT> answer = promise->get_future();
  bool posted = PostToUiThread([hwnd, msg, wParam, lParam, result = std::move(promise)] {
    IWindowHandler* handler = FindWindowHandler(hwnd);
    result->set_value(handler ? handler->OnWindowMessage(msg, wParam, lParam) : 0);
  });
  if (!posted) return 0;
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return 0;
  }
}
