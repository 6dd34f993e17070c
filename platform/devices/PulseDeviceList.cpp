/*
 * Queries the PulseAudio server for its sources or sinks over a connection that lives for one
 * call. Entries arrive one by one on the mainloop thread in OnDeviceInfo, which fills a
 * ListRequest on the caller's stack, while ListPulseDevices sleeps until the end marker sets
 * complete.
 */
#include "platform/devices/PulseDeviceList.h"

#include <pulse/introspect.h>

#include "platform/devices/PulseMainloop.h"

namespace {
struct ListRequest {
  CPulseMainloop* loop;
  std::vector<PulseDeviceInfo> devices;
  bool complete = false;
};

// One template serves both lists, because the source and sink records both carry a name and a
// description.
template <class Info>
void OnDeviceInfo(pa_context*, const Info* info, int eol, void* userdata) {
  auto* request = static_cast<ListRequest*>(userdata);
  if (eol != 0) {
    // The end of the list, or an error: either way no more entries come.
    request->complete = true;
    request->loop->Signal();
    return;
  }
  if (info != nullptr)
    request->devices.push_back({info->name != nullptr ? info->name : "",
                                info->description != nullptr ? info->description : ""});
}

pa_operation* RequestList(PulseDeviceKind kind, pa_context* context, ListRequest* request) {
  if (kind == PulseDeviceKind::Source)
    return pa_context_get_source_info_list(context, &OnDeviceInfo<pa_source_info>, request);
  return pa_context_get_sink_info_list(context, &OnDeviceInfo<pa_sink_info>, request);
}
}  // namespace

std::vector<PulseDeviceInfo> ListPulseDevices(PulseDeviceKind kind) {
  // Taken before connecting, so both steps share one budget: a connection that takes 1000 of the
  // 3000 ms leaves 2000 for the list.
  const auto deadline = std::chrono::steady_clock::now() + kPulseConnectTimeout;
  CPulseMainloop loop;
  if (!loop.Connect("Ornvis device list", kPulseConnectTimeout)) return {};
  ListRequest request{&loop, {}};
  pa_operation* operation = loop.Locked([&] { return RequestList(kind, loop.Context(), &request); });
  if (operation == nullptr) return {};
  const bool done = loop.WaitUntil([&request] { return request.complete; }, deadline);
  // A cancelled request calls back no more, so the request record may go.
  loop.Locked([operation] {
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
  });
  // When the deadline passes first, entries already received are discarded.
  return done ? std::move(request.devices) : std::vector<PulseDeviceInfo>{};
}
