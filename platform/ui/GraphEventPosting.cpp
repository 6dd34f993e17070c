// A filter graph's events reach the window set with IMediaEventEx::SetNotifyWindow as a posted message.
// The graph's event queue lives below the windows and cannot post by itself: it calls a hook, and this
// file installs the hook that posts (wParam 0, lParam the instance data) when the platform library loads,
// so every graph of every process that has windows notifies them. Posting from a streaming thread is safe:
// the message waits for the UI thread.
#include "platform/dshow/graph/GraphEventQueue.h"
#include "platform/ui/WindowMessages.h"

namespace {
const bool kGraphEventsPosted = [] {
  SetGraphNotifyHook([](void* hwnd, UINT msg, std::intptr_t lParam) {
    PostMessage(static_cast<HWND>(hwnd), msg, 0, static_cast<LPARAM>(lParam));
  });
  return true;
}();
}  // namespace
