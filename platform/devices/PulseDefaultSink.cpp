/*
 * Asks the PulseAudio server for its default sink in two steps: first the sink's name, then that
 * sink's details. The callbacks write the answers into one request on the caller's stack and
 * signal the main loop, while Await waits for the matching flag. Await cancels each operation
 * before returning, so no callback can reach the request after it is gone.
 */
#include "platform/devices/PulseDefaultSink.h"

#include <pulse/introspect.h>

#include "platform/devices/PulseMainloop.h"

namespace {
struct DefaultSinkRequest {
  explicit DefaultSinkRequest(CPulseMainloop* mainloop) : loop(mainloop) {}
  CPulseMainloop* loop;
  bool serverAnswered = false;
  std::string defaultSink;
  bool sinkAnswered = false;
  bool sinkFound = false;
  PulseSinkNames sink;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
  auto* request = static_cast<DefaultSinkRequest*>(userdata);
  // The server's strings last only for the callback, so they are copied. A missing name still
  // counts as an answer and leaves defaultSink empty.
  if (info != nullptr && info->default_sink_name != nullptr) request->defaultSink = info->default_sink_name;
  request->serverAnswered = true;
  request->loop->Signal();
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* request = static_cast<DefaultSinkRequest*>(userdata);
  if (eol != 0) {
    // The end of the answer, or an error (the sink went away in between): no more calls come.
    request->sinkAnswered = true;
    request->loop->Signal();
    return;
  }
  // The details come in a call with eol 0 and the end in a later one, so finding the sink and
  // finishing the answer are separate flags.
  if (info == nullptr) return;
  request->sink.name = info->name != nullptr ? info->name : "";
  request->sink.description = info->description != nullptr ? info->description : "";
  request->sink.monitorSource = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
  request->sinkFound = true;
}

// Waits for an operation's answer; the operation is cancelled either way, so that it calls back no more
// and the request may go.
template <class Answered>
bool Await(CPulseMainloop& loop, pa_operation* operation, Answered answered, CPulseMainloop::Deadline deadline) {
  // A null operation means the request was not sent, so there is no answer to wait for and nothing
  // to cancel.
  if (operation == nullptr) return false;
  const bool done = loop.WaitUntil(answered, deadline);
  loop.Locked([operation] {
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
  });
  return done;
}
}  // namespace

bool FindPulseDefaultSink(PulseSinkNames* sink) {
  // One deadline, set before connecting, covers both queries, so time spent connecting is taken
  // from theirs.
  const auto deadline = std::chrono::steady_clock::now() + kPulseConnectTimeout;
  CPulseMainloop loop;
  if (!loop.Connect("Ornvis default sink", kPulseConnectTimeout)) return false;
  DefaultSinkRequest request(&loop);
  pa_operation* serverInfo =
      loop.Locked([&] { return pa_context_get_server_info(loop.Context(), &OnServerInfo, &request); });
  if (!Await(loop, serverInfo, [&request] { return request.serverAnswered; }, deadline)) return false;
  if (request.defaultSink.empty()) return false;
  pa_operation* sinkInfo = loop.Locked([&] {
    return pa_context_get_sink_info_by_name(loop.Context(), request.defaultSink.c_str(), &OnSinkInfo, &request);
  });
  // An answer alone is not enough: a sink that has vanished ends the list without details. The
  // caller's record is written only on success.
  if (!Await(loop, sinkInfo, [&request] { return request.sinkAnswered; }, deadline) || !request.sinkFound) return false;
  *sink = request.sink;
  return true;
}
