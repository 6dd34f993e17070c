#include "ornvis/engine/CameraFeed.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "include/ResizeMethodTable.h"
#include "ornvis/engine/VirtualCameraDelivery.h"
#include "ornvis/engine/VirtualCameraLookup.h"

namespace {

// A frame is usable when it has pixels and at least the bytes its size calls for: the sinks read
// width*height*bytesPerPixel bytes and must not run past a short buffer.
bool IsUsableFrame(const BYTE* data, int size, const SIZE* frameSize, int bytesPerPixel) {
  if (data == nullptr || frameSize == nullptr || size <= 0) return false;
  if (frameSize->cx <= 0 || frameSize->cy <= 0) return false;
  const std::uint64_t needed =
      std::uint64_t(frameSize->cx) * std::uint64_t(frameSize->cy) * std::uint64_t(bytesPerPixel);
  return std::uint64_t(size) >= needed;
}

// Serves the sink's half of the record-start handshake. False: the frame goes nowhere else.
bool PassesRecordStart(FeedState& state, bool passWhilePaused) {
  int current = state.m_nRecordStart.load();
  if (current == RecordStartRequested) {
    // Only one of this frame and the UI's time-out can take the request.
    if (state.m_nRecordStart.compare_exchange_strong(current, RecordStarting)) {
      state.m_hRecordStartEvent.Set();
      return false;
    }
    // The UI gave up meanwhile; current holds what it left.
  }
  if (current == RecordStarting) return passWhilePaused && state.m_bPaused.load();
  return true;
}

bool ShouldPublish(const FeedState& state) {
  return state.HasSectionConsumer() && state.m_section.m_hFrameMutex != nullptr;
}

// The device interface, looked up on every frame until one is found and then kept (with the lookup's
// reference, which the window releases at its close).
IVirtualCameraControl* VirtualCamera(FeedState& state) {
  IVirtualCameraControl* camera = state.m_pVirtualCamera.load();
  if (camera == nullptr) {
    camera = state.m_fnFindCamera ? state.m_fnFindCamera() : FindVirtualCameraControl();
    if (camera != nullptr) state.m_pVirtualCamera.store(camera);
  }
  return camera;
}

// Publishing and the device, once a frame has passed the handshake. pixels24() gives the frame as 24-bit
// pixels: the frame itself for the 24-bit sink, a packed copy made on first use for the 32-bit sink.
template <class Pixels24>
void ForwardFrame(FeedState& state, Pixels24&& pixels24, DWORD size24, const SIZE& frameSize, int fps) {
  // A damaged setting must not reach OpenCV or the section's readers.
  const int code = ValidResizeMethod(state.m_nResize.load());
  if (ShouldPublish(state)) PublishFrame(pixels24(), size24, frameSize, fps, code, state.m_section);
  IVirtualCameraControl* camera = VirtualCamera(state);
  if (camera == nullptr) return;
  const DWORD mask = RequestedStandardSizes(camera);
  if (mask == 0) return;
  DeliverToVirtualCamera(camera, mask, pixels24(), frameSize.cx, frameSize.cy, code);
}

// B, G, R, X pixels to B, G, R: rows keep their order, and without padding they run on as one sequence.
void PackToRGB24(const BYTE* source, std::size_t pixels, std::vector<BYTE>& packed) {
  packed.resize(pixels * 3);
  BYTE* out = packed.data();
  for (std::size_t i = 0; i < pixels; ++i, source += 4, out += 3) {
    out[0] = source[0];
    out[1] = source[1];
    out[2] = source[2];
  }
}

}  // namespace

void FrameSinkRGB24(void* context, double /*time*/, BYTE* data, int size, SIZE* frameSize, int fps) {
  auto* state = static_cast<FeedState*>(context);
  if (state == nullptr || !IsUsableFrame(data, size, frameSize, 3) || state->m_bRenaming.load()) return;
  try {
    if (!PassesRecordStart(*state, false)) return;
    ForwardFrame(*state, [data] { return data; }, static_cast<DWORD>(size), *frameSize, fps);
  } catch (const std::exception&) {
    // The streaming thread must go on: the frame is dropped.
  }
}

void FrameSinkRGB32(void* context, double /*time*/, BYTE* data, int size, SIZE* frameSize, int fps) {
  auto* state = static_cast<FeedState*>(context);
  if (state == nullptr || !IsUsableFrame(data, size, frameSize, 4) || state->m_bRenaming.load()) return;
  try {
    // Unlike the 24-bit sink, this one lets the frames of a paused source pass while a recording is
    // being set up.
    if (!PassesRecordStart(*state, true)) return;
    const std::size_t pixels = std::size_t(frameSize->cx) * std::size_t(frameSize->cy);
    std::vector<BYTE> packed;  // packed at most once, and only when someone takes the frame
    auto pixels24 = [&]() -> const BYTE* {
      if (packed.empty()) PackToRGB24(data, pixels, packed);
      return packed.data();
    };
    ForwardFrame(*state, pixels24, static_cast<DWORD>(pixels * 3), *frameSize, fps);
  } catch (const std::exception&) {
    // The streaming thread must go on: the frame is dropped.
  }
}

namespace {

// Waits for a sink to take the request. A signal left over from an earlier, abandoned handshake is
// not an answer: only the state moving to RecordStarting is.
bool WaitForRecordStarting(FeedState& state, DWORD timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    DWORD wait = INFINITE;
    if (timeoutMs != INFINITE) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<DWORD>(left) : 0;
    }
    const bool signalled = state.m_hRecordStartEvent.Wait(wait) == WAIT_OBJECT_0;
    if (state.m_nRecordStart.load() == RecordStarting) return true;
    if (!signalled) return false;
  }
}

}  // namespace

bool RequestRecordStart(FeedState& state, DWORD timeoutMs) {
  state.m_hRecordStartEvent.Reset();
  state.m_nRecordStart.store(RecordStartRequested);
  if (WaitForRecordStarting(state, timeoutMs)) return true;
  AbandonRecordStart(state);
  return false;
}

void AbandonRecordStart(FeedState& state) {
  int expected = RecordStartRequested;
  if (!state.m_nRecordStart.compare_exchange_strong(expected, RecordStartIdle)) {
    // A frame took the request just now and the sinks are dropping frames: undo that too, or they
    // would drop every frame until the next recording.
    state.m_nRecordStart.store(RecordStartIdle);
  }
  state.m_hRecordStartEvent.Reset();
}

void FinishRecordStart(FeedState& state) {
  state.m_nRecordStart.store(RecordStartIdle);
  state.m_hRecordStartEvent.Reset();
}
