#pragma once
// What graph tests share: making graphs and built-in filters, querying interfaces, waiting for graph
// events, and catching the notifications the graph posts to a window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "platform/com/ClassTable.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/graph/GraphEventQueue.h"
#include "platform/dshow/graph/GraphInterfaces.h"

// Long enough for a slow, sanitized CI machine; only "does not hang" checks use it.
inline constexpr DWORD kPatienceMs = 20000;

template <class T>
CGraphRef<T> Query(IUnknown* object, REFIID iid) {
  CGraphRef<T> result;
  if (object != nullptr) object->QueryInterface(iid, result.put_void());
  return result;
}

inline CGraphRef<IGraphBuilder> NewGraph() {
  CGraphRef<IGraphBuilder> graph;
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void()),
            S_OK);
  return graph;
}

inline CGraphRef<IBaseFilter> NewBuiltinFilter(REFCLSID clsid) {
  CGraphRef<IBaseFilter> filter;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.put_void()), S_OK);
  return filter;
}

// The first pin of the filter with that direction (no reference kept: the filter owns it).
inline CGraphRef<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
  CGraphRef<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.put()))) return {};
  CGraphRef<IPin> pin;
  while (pins->Next(1, pin.put(), nullptr) == S_OK) {
    PIN_DIRECTION d{};
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) return pin;
  }
  return {};
}

inline size_t CountFilters(IFilterGraph* graph) {
  CGraphRef<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(filters.put()))) return 0;
  size_t count = 0;
  CGraphRef<IBaseFilter> filter;
  while (filters->Next(1, filter.put(), nullptr) == S_OK) ++count;
  return count;
}

// Takes events until one with that code comes (true), or the queue stays empty for ms (false).
inline bool WaitForEvent(IUnknown* graph, LONG code, DWORD ms) {
  auto events = Query<IMediaEvent>(graph, IID_IMediaEvent);
  LONG got = 0;
  LONG_PTR p1 = 0;
  LONG_PTR p2 = 0;
  while (events->GetEvent(&got, &p1, &p2, static_cast<LONG>(ms)) == S_OK) {
    events->FreeEventParams(got, p1, p2);
    if (got == code) return true;
  }
  return false;
}

// Every event queued now, without waiting.
inline std::vector<LONG> DrainEvents(IUnknown* graph) {
  auto events = Query<IMediaEvent>(graph, IID_IMediaEvent);
  std::vector<LONG> codes;
  LONG got = 0;
  LONG_PTR p1 = 0;
  LONG_PTR p2 = 0;
  while (events->GetEvent(&got, &p1, &p2, 0) == S_OK) codes.push_back(got);
  return codes;
}

// Runs call on another thread and tells whether it finished within ms (a hang otherwise).
template <class Call>
bool FinishesWithin(DWORD ms, Call call) {
  auto done = std::async(std::launch::async, call);
  return done.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

// Installs the graph notification hook for the test's duration and records what was posted.
class NotifyRecorder {
 public:
  struct Post {
    void* hwnd;
    UINT msg;
    std::intptr_t lParam;
  };

  NotifyRecorder() {
    SetGraphNotifyHook([this](void* hwnd, UINT msg, std::intptr_t lParam) {
      std::lock_guard guard(m_lock);
      m_posts.push_back({hwnd, msg, lParam});
    });
  }
  ~NotifyRecorder() { SetGraphNotifyHook({}); }
  NotifyRecorder(const NotifyRecorder&) = delete;
  NotifyRecorder& operator=(const NotifyRecorder&) = delete;

  std::vector<Post> Posts() {
    std::lock_guard guard(m_lock);
    return m_posts;
  }

 private:
  std::mutex m_lock;
  std::vector<Post> m_posts;
};
