/*
 * Keeps one mixer pointer behind one mutex, so a callback's check and intake cannot overlap the
 * mixer's removal.
 */
#include "filters/insetmix/LiveInsetmix.h"

#include <mutex>

namespace {
std::mutex g_csLiveInsetmix;
CInsetmixTransform* g_pLiveInsetmix = nullptr;
}  // namespace

void RecordLiveInsetmix(CInsetmixTransform* filter) {
  std::lock_guard lock(g_csLiveInsetmix);
  g_pLiveInsetmix = filter;
}

void ForgetLiveInsetmix(CInsetmixTransform* filter) {
  std::lock_guard lock(g_csLiveInsetmix);
  // If B was recorded after A, A's destructor leaves B in place.
  if (g_pLiveInsetmix == filter) g_pLiveInsetmix = nullptr;
}

CInsetmixTransform* TakeLiveInsetmix() {
  std::lock_guard lock(g_csLiveInsetmix);
  CInsetmixTransform* filter = g_pLiveInsetmix;
  g_pLiveInsetmix = nullptr;
  return filter;
}

void WithLiveInsetmix(void* context, const std::function<void(CInsetmixTransform*)>& intake) {
  if (context == nullptr) return;
  std::lock_guard lock(g_csLiveInsetmix);
  // Compared as addresses only: a stale context may point at freed memory and is never touched.
  if (g_pLiveInsetmix == nullptr || context != static_cast<void*>(g_pLiveInsetmix)) return;
  // Still under the non-recursive mutex: intake must not create or destroy a mixer, which would
  // lock it again.
  intake(g_pLiveInsetmix);
}
