/*
 * Asks the PulseAudio server for its sinks and its default sink, and sets the default, turning the
 * asynchronous calls into blocking ones. A request connects on first use, starts its operation
 * under the loop's lock with a Request on the method's stack, and waits in Await. The callback
 * fills the Request, sets done and signals the loop so that the wait can end.
 */
#include "support/PulseEndpoints.h"

#include <pulse/introspect.h>

#include "platform/devices/PulseMainloop.h"

namespace {
constexpr HRESULT kNoServer = HRESULT_FROM_WIN32(1168);  // ERROR_NOT_FOUND

struct Request {
  explicit Request(CPulseMainloop* mainloop) : loop(mainloop) {}
  CPulseMainloop* loop;
  bool done = false;
  bool succeeded = false;
  std::string defaultSink;
  std::vector<AudioEndpoint> sinks;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
  auto* request = static_cast<Request*>(userdata);
  // The server info belongs to libpulse and is valid only during the callback, so the name is
  // copied.
  if (info != nullptr && info->default_sink_name != nullptr) request->defaultSink = info->default_sink_name;
  request->succeeded = info != nullptr;
  request->done = true;
  request->loop->Signal();
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* request = static_cast<Request*>(userdata);
  // The callback runs once per sink with eol 0, then a last time with eol positive at the end of
  // the list or negative on an error.
  if (eol != 0) {
    request->succeeded = eol > 0;
    request->done = true;
    request->loop->Signal();
    return;
  }
  if (info != nullptr) request->sinks.push_back({info->name ? info->name : "", info->description ? info->description : ""});
}

void OnSuccess(pa_context*, int success, void* userdata) {
  auto* request = static_cast<Request*>(userdata);
  request->succeeded = success != 0;
  request->done = true;
  request->loop->Signal();
}

// Waits for the operation's answer; it is cancelled either way, so it calls back no more and the request
// may go.
bool Await(CPulseMainloop& loop, pa_operation* operation, Request& request) {
  // Without an operation no callback would come, and the wait would run to its deadline.
  if (operation == nullptr) return false;
  const auto deadline = std::chrono::steady_clock::now() + kPulseConnectTimeout;
  const bool answered = loop.WaitUntil([&request] { return request.done; }, deadline);
  // Operations may only be touched under the loop's lock; the unref gives up the reference that
  // the request call returned.
  loop.Locked([operation] {
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
  });
  return answered && request.succeeded;
}
}  // namespace

CPulseEndpoints::CPulseEndpoints() = default;
CPulseEndpoints::~CPulseEndpoints() = default;

bool CPulseEndpoints::Connected() {
  // The connection is tried once per object: after a failure, later calls return kNoServer without
  // waiting again.
  if (!m_tried) {
    m_tried = true;
    m_loop = std::make_unique<CPulseMainloop>();
    m_connected = m_loop->Connect("Ornvis support", kPulseConnectTimeout);
  }
  return m_connected;
}

HRESULT CPulseEndpoints::Enumerate(std::vector<AudioEndpoint>* endpoints) {
  if (!Connected()) return kNoServer;
  Request request(m_loop.get());
  pa_operation* operation =
      m_loop->Locked([&] { return pa_context_get_sink_info_list(m_loop->Context(), &OnSinkInfo, &request); });
  if (!Await(*m_loop, operation, request)) return E_FAIL;
  *endpoints = std::move(request.sinks);
  return S_OK;
}

HRESULT CPulseEndpoints::GetDefault(std::string* id) {
  if (!Connected()) return kNoServer;
  Request request(m_loop.get());
  pa_operation* operation =
      m_loop->Locked([&] { return pa_context_get_server_info(m_loop->Context(), &OnServerInfo, &request); });
  if (!Await(*m_loop, operation, request)) return E_FAIL;
  *id = request.defaultSink;
  // A server without a default sink leaves the name empty; S_FALSE reports that without counting
  // as a failure.
  return id->empty() ? S_FALSE : S_OK;
}

HRESULT CPulseEndpoints::SetDefault(const std::string& id) {
  if (!Connected()) return kNoServer;
  Request request(m_loop.get());
  pa_operation* operation = m_loop->Locked(
      [&] { return pa_context_set_default_sink(m_loop->Context(), id.c_str(), &OnSuccess, &request); });
  return Await(*m_loop, operation, request) ? S_OK : E_FAIL;
}
