/*
 * Moves PCM between blocking callers and a PulseAudio stream whose state, read and write callbacks
 * do nothing but signal the mainloop wrapper. Read and Write both rely on WaitForRoomOrData, which
 * sleeps in slices and tells usable sound or room from an interruption or a broken stream.
 * Recorded sound passes through m_pending, since a fragment need not match the size asked for;
 * playback is written straight from the caller's buffer. Start, Pause and Flush send requests
 * without waiting, whereas Drain waits for the server's answer.
 */
#include "platform/devices/PulseStream.h"

#include <algorithm>
#include <cstring>

namespace {
void OnStreamState(pa_stream*, void* userdata) { CPulseMainloop::SignalCallback(userdata); }
void OnStreamRequest(pa_stream*, size_t, void* userdata) { CPulseMainloop::SignalCallback(userdata); }

// Failed and terminated streams count as settled too, so a refusal ends the wait in Connect
// without using up the timeout.
bool IsSettled(pa_stream_state_t state) { return state != PA_STREAM_UNCONNECTED && state != PA_STREAM_CREATING; }

pa_buffer_attr BufferAttributes(PulseDirection direction, size_t latencyBytes) {
  // With 17640 bytes (100 ms of 44100 Hz 16-bit stereo), recording gets a fragsize of 17640,
  // playback a tlength of 35280 and a prebuf of 17640. A field set to -1 leaves the choice to the
  // server.
  const auto latency = static_cast<uint32_t>(latencyBytes);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  if (direction == PulseDirection::Record) {
    attr.fragsize = latency;
    attr.tlength = attr.prebuf = static_cast<uint32_t>(-1);
  } else {
    // Twice the target, so that a writer keeping the target's worth ahead never blocks; playback starts
    // (and after an underrun starts again) once the target's worth is there, so a writer that hands sound
    // over that far ahead of its time is heard at its time, not early.
    attr.tlength = 2 * latency;
    // At least 1, because a prebuf of 0 turns prebuffering off and playback would no longer halt
    // on an underrun.
    attr.prebuf = std::max<uint32_t>(latency, 1);
    attr.fragsize = static_cast<uint32_t>(-1);
  }
  return attr;
}
}  // namespace

CPulseStream::CPulseStream(std::unique_ptr<CPulseMainloop> loop, PulseDirection direction)
    : m_loop(std::move(loop)), m_direction(direction) {}

std::unique_ptr<CPulseStream> CPulseStream::Open(PulseDirection direction, const std::string& device,
                                                 const pa_sample_spec& spec, size_t latencyBytes, HRESULT* phr) {
  *phr = VFW_E_NO_AUDIO_HARDWARE;
  auto loop = std::make_unique<CPulseMainloop>();
  const char* client = direction == PulseDirection::Record ? "Ornvis audio capture" : "Ornvis audio renderer";
  if (!loop->Connect(client, kPulseConnectTimeout)) return nullptr;
  std::unique_ptr<CPulseStream> stream(new CPulseStream(std::move(loop), direction));
  if (!stream->Connect(device, spec, latencyBytes)) return nullptr;
  *phr = S_OK;
  return stream;
}

bool CPulseStream::Connect(const std::string& device, const pa_sample_spec& spec, size_t latencyBytes) {
  const auto deadline = std::chrono::steady_clock::now() + kPulseConnectTimeout;
  const bool requested = m_loop->Locked([&] {
    m_stream = pa_stream_new(m_loop->Context(), "Ornvis", &spec, nullptr);
    if (m_stream == nullptr) return false;
    pa_stream_set_state_callback(m_stream, &OnStreamState, m_loop.get());
    const pa_buffer_attr attr = BufferAttributes(m_direction, latencyBytes);
    // Corked, the stream stays silent until Start; ADJUST_LATENCY lets the server fit the device's
    // latency to the buffer sizes asked for; DONT_MOVE ties the stream to the device it was opened
    // on.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    const char* name = device.empty() ? nullptr : device.c_str();
    if (m_direction == PulseDirection::Record) {
      pa_stream_set_read_callback(m_stream, &OnStreamRequest, m_loop.get());
      return pa_stream_connect_record(m_stream, name, &attr, flags) >= 0;
    }
    pa_stream_set_write_callback(m_stream, &OnStreamRequest, m_loop.get());
    return pa_stream_connect_playback(m_stream, name, &attr, flags, nullptr, nullptr) >= 0;
  });
  if (!requested) return false;
  // The result can be ignored: after a timeout the stream is not ready, and the check below
  // reports that like a refusal.
  m_loop->WaitUntil([this] { return IsSettled(pa_stream_get_state(m_stream)); }, deadline);
  return m_loop->Locked([this] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; });
}

// Also runs for a stream whose Connect failed. The body releases the stream before m_loop, a
// member, takes down the connection it belongs to.
CPulseStream::~CPulseStream() {
  if (m_stream == nullptr) return;
  m_loop->Locked([this] {
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    // Disconnecting drops what the server still holds: the sound stops at once.
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
  });
}

bool CPulseStream::Broken() const { return pa_stream_get_state(m_stream) != PA_STREAM_READY; }

size_t CPulseStream::WaitForRoomOrData(HRESULT* phr, const std::function<bool()>& giveUp) {
  size_t available = 0;
  bool broken = false;
  // Evaluated under the mainloop lock, as the stream queries need; it leaves its findings in
  // broken and available for use after the wait.
  auto ready = [&] {
    broken = Broken();
    if (broken) return true;
    const size_t n =
        m_direction == PulseDirection::Record ? pa_stream_readable_size(m_stream) : pa_stream_writable_size(m_stream);
    // libpulse reports an error as (size_t)-1, which would otherwise pass for an enormous amount
    // of room or data.
    available = n == static_cast<size_t>(-1) ? 0 : n;
    return available > 0 || m_interrupted.load();
  };
  bool gaveUp = false;
  for (;;) {
    // Asked before the first wait and again after each slice that brings nothing, on the caller's
    // thread and without the mainloop lock. An interrupt therefore takes effect even when sound or
    // room is already there.
    gaveUp = m_interrupted || (giveUp && giveUp());
    if (gaveUp) break;
    if (m_loop->WaitUntil(ready, std::chrono::steady_clock::now() + kPulseWaitSlice)) break;
  }
  *phr = broken ? E_FAIL : ((gaveUp || m_interrupted) ? S_FALSE : S_OK);
  return *phr == S_OK ? available : 0;
}

HRESULT CPulseStream::Read(BYTE* data, size_t bytes) {
  // The request is carried out here because m_pending belongs to the reading thread. The exchange
  // takes and clears it in one step, so a Start arriving just afterwards is honoured by the next
  // Read.
  if (m_dropPending.exchange(false)) {
    m_pending.clear();
    m_pendingUsed = 0;
  }
  while (bytes > 0) {
    // Leftovers go first: after a 4096-byte fragment and a Read of 1000, m_pendingUsed is 1000 and
    // the next Read begins with the remaining 3096 bytes.
    if (m_pendingUsed < m_pending.size()) {
      const size_t n = std::min(bytes, m_pending.size() - m_pendingUsed);
      std::memcpy(data, m_pending.data() + m_pendingUsed, n);
      m_pendingUsed += n;
      data += n;
      bytes -= n;
      continue;
    }
    HRESULT hr = S_OK;
    if (WaitForRoomOrData(&hr, {}) == 0) return hr;
    // Take the whole fragment: the server hands sound over in fragments that are dropped whole.
    m_loop->Locked([this] {
      const void* fragment = nullptr;
      size_t length = 0;
      // A flush from Start may have emptied the buffer since the wait ended. m_pending is then
      // still used up, so the outer loop simply waits again.
      if (pa_stream_peek(m_stream, &fragment, &length) < 0 || length == 0) return;
      if (fragment != nullptr) {
        m_pending.assign(static_cast<const BYTE*>(fragment), static_cast<const BYTE*>(fragment) + length);
      } else {
        m_pending.assign(length, 0);  // a hole in the recording reads as silence
      }
      m_pendingUsed = 0;
      // The fragment's memory is valid only until this drop, so the copy has to come first.
      pa_stream_drop(m_stream);
    });
  }
  return S_OK;
}

HRESULT CPulseStream::Write(const BYTE* data, size_t bytes, const std::function<bool()>& giveUp) {
  while (bytes > 0) {
    HRESULT hr = S_OK;
    const size_t room = WaitForRoomOrData(&hr, giveUp);
    if (room == 0) return hr;
    // With room for 4096 bytes each time, 10000 bytes go out as 4096, 4096 and 1808. Given no free
    // callback, pa_stream_write copies the data, so the caller may reuse its buffer on return.
    const size_t n = std::min(room, bytes);
    const bool written = m_loop->Locked(
        [&] { return pa_stream_write(m_stream, data, n, nullptr, 0, PA_SEEK_RELATIVE) >= 0; });
    if (!written) return E_FAIL;
    data += n;
    bytes -= n;
  }
  return S_OK;
}

// Releasing the reference does not cancel the request.
void CPulseStream::RunOperation(pa_operation* operation) {
  // Nobody waits for these: the server carries them out in order with what the stream does next.
  if (operation != nullptr) pa_operation_unref(operation);
}

void CPulseStream::Start() {
  // Old sound sits in two places: the flush below empties the stream's buffer, and this flag makes
  // the next Read discard the fragment already copied into m_pending.
  if (m_direction == PulseDirection::Record) m_dropPending = true;
  m_loop->Locked([this] {
    if (m_direction == PulseDirection::Record) RunOperation(pa_stream_flush(m_stream, nullptr, nullptr));
    RunOperation(pa_stream_cork(m_stream, 0, nullptr, nullptr));
  });
}

void CPulseStream::Pause() {
  m_loop->Locked([this] { RunOperation(pa_stream_cork(m_stream, 1, nullptr, nullptr)); });
}

void CPulseStream::Flush() {
  m_loop->Locked([this] { RunOperation(pa_stream_flush(m_stream, nullptr, nullptr)); });
}

namespace {
// Lives in Drain's stack frame, so no callback may reach it once Drain has returned.
struct DrainAnswer {
  CPulseMainloop* loop;
  bool answered = false;  // under the mainloop lock
  bool drained = false;
};

void OnDrained(pa_stream*, int success, void* userdata) {
  auto* answer = static_cast<DrainAnswer*>(userdata);
  answer->answered = true;
  answer->drained = success != 0;
  answer->loop->Signal();
}
}  // namespace

HRESULT CPulseStream::Drain(const std::function<bool()>& giveUp) {
  DrainAnswer answer{m_loop.get()};
  pa_operation* operation = m_loop->Locked([&] { return pa_stream_drain(m_stream, &OnDrained, &answer); });
  if (operation == nullptr) return E_FAIL;
  bool broken = false;
  auto settled = [&] {
    broken = Broken();
    return answer.answered || broken || m_interrupted.load();
  };
  bool gaveUp = false;
  for (;;) {
    gaveUp = m_interrupted || (giveUp && giveUp());
    if (gaveUp || m_loop->WaitUntil(settled, std::chrono::steady_clock::now() + kPulseWaitSlice)) break;
  }
  // One lock spans the test, the cancel and the result, so OnDrained cannot run in between. An
  // answer that arrives just as the caller gives up still counts as played out.
  return m_loop->Locked([&] {
    // A drain given up must never call back into this frame once it has gone.
    if (!answer.answered) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (answer.drained) return S_OK;
    return (broken || Broken()) ? E_FAIL : S_FALSE;
  });
}

void CPulseStream::Interrupt() {
  // Set before the signal; the other way round, a woken waiter could find the flag still clear and
  // sleep for another slice.
  m_interrupted = true;
  m_loop->Signal();
}

void CPulseStream::Resume() { m_interrupted = false; }
