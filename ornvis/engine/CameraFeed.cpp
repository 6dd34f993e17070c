#include "ornvis/engine/CameraFeed.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "include/ResizeMethodTable.h"
#include "include/StandardFrameSizes.h"
#include "ornvis/engine/LetterboxResize.h"
#include "ornvis/engine/VirtualCameraLookup.h"

namespace {

using PutFrameOperation = HRESULT (IVirtualCameraControl::*)(const BYTE*);

struct DeviceOperation {
  LONG height;
  PutFrameOperation put;
};

// The device takes each standard size through an operation of its own; every height occurs once in the
// table of sizes, so the height picks the operation.
constexpr DeviceOperation kDeviceOperations[] = {
    {180, &IVirtualCameraControl::PutFrame320x180},    {240, &IVirtualCameraControl::PutFrame320x240},
    {225, &IVirtualCameraControl::PutFrame400x225},    {300, &IVirtualCameraControl::PutFrame400x300},
    {384, &IVirtualCameraControl::PutFrame512x384},    {360, &IVirtualCameraControl::PutFrame640x360},
    {480, &IVirtualCameraControl::PutFrame640x480},    {600, &IVirtualCameraControl::PutFrame800x600},
    {540, &IVirtualCameraControl::PutFrame960x540},    {768, &IVirtualCameraControl::PutFrame1024x768},
    {720, &IVirtualCameraControl::PutFrame1280x720},   {960, &IVirtualCameraControl::PutFrame1280x960},
    {1050, &IVirtualCameraControl::PutFrame1400x1050}, {900, &IVirtualCameraControl::PutFrame1600x900},
    {1200, &IVirtualCameraControl::PutFrame1600x1200}, {1080, &IVirtualCameraControl::PutFrame1920x1080},
    {1440, &IVirtualCameraControl::PutFrame1920x1440}, {1536, &IVirtualCameraControl::PutFrame2048x1536},
};

constexpr PutFrameOperation OperationForHeight(LONG height) {
  for (const DeviceOperation& operation : kDeviceOperations) {
    if (operation.height == height) return operation.put;
  }
  return nullptr;
}

constexpr bool EveryStandardSizeHasAnOperation() {
  for (int row = 0; row < kStandardFrameSizeCount; ++row) {
    if (OperationForHeight(StandardFrameSizes[row].height) == nullptr) return false;
  }
  return true;
}
static_assert(EveryStandardSizeHasAnOperation());

// Mask bits beyond the standard sizes name nothing the device could take.
constexpr DWORD StandardSizeBits() {
  DWORD bits = 0;
  for (int row = 0; row < kStandardFrameSizeCount; ++row) bits |= StandardFrameSizes[row].bit;
  return bits;
}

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

DWORD RequestedSizes(IVirtualCameraControl* camera) {
  DWORD mask = 0;
  camera->GetRequestedSizes(&mask);  // a failed query leaves the preset 0: nothing is sent
  return mask & StandardSizeBits();
}

// Bytes of the largest letterboxed copy the mask calls for: the one temporary is made that big at once,
// rather than grown row by row (each growth is a fresh block whose pages must be faulted in again).
std::size_t LargestCopy(DWORD mask, LONG w, LONG h) {
  std::size_t largest = 0;
  for (int row = 0; row < kStandardFrameSizeCount; ++row) {
    const StandardFrameSize& size = StandardFrameSizes[row];
    if ((mask & size.bit) == 0 || (size.width == w && size.height == h)) continue;
    largest = std::max(largest, std::size_t(size.width) * std::size_t(size.height) * 3);
  }
  return largest;
}

// Black everywhere the picture will not be: LetterboxResize writes every byte of its region (the
// picture, or black when the resize fails), so only the bars need clearing.
void ClearBars(BYTE* buffer, LONG W, LONG H, const LetterboxRegion& region) {
  const std::size_t stride = std::size_t(W) * 3;
  const std::size_t top = region.height == 0 ? std::size_t(H) : region.y;
  const std::size_t bottom = region.height == 0 ? std::size_t(H) : std::size_t(region.y) + region.height;
  std::memset(buffer, 0, top * stride);
  std::memset(buffer + bottom * stride, 0, (std::size_t(H) - bottom) * stride);
  const std::size_t left = std::size_t(region.x) * 3;
  const std::size_t right = (std::size_t(W) - region.x - region.width) * 3;
  for (std::size_t y = top; y < bottom; ++y) {
    BYTE* line = buffer + y * stride;
    std::memset(line, 0, left);
    std::memset(line + stride - right, 0, right);
  }
}

// One call per requested size, in table order. A frame of the row's own size goes as it is; any other
// gets a black frame of the row's size with the picture letterboxed into it. The device copies what it is
// given during the call, so one temporary serves every row. Clearing just the bars gives the same bytes
// as clearing the whole frame first, at a fraction of the memory traffic.
void DeliverToDevice(IVirtualCameraControl* camera, DWORD mask, const BYTE* frame, LONG w, LONG h,
                     int code) {
  std::unique_ptr<BYTE[]> letterboxed(new BYTE[LargestCopy(mask, w, h)]);
  for (int row = 0; row < kStandardFrameSizeCount; ++row) {
    const StandardFrameSize& size = StandardFrameSizes[row];
    if ((mask & size.bit) == 0) continue;
    const PutFrameOperation put = OperationForHeight(size.height);
    if (size.width == w && size.height == h) {
      (camera->*put)(frame);
      continue;
    }
    const LetterboxRegion region =
        ComputeLetterboxRegion(DWORD(w), DWORD(h), DWORD(size.width), DWORD(size.height));
    ClearBars(letterboxed.get(), size.width, size.height, region);
    LetterboxResize(frame, letterboxed.get(), w, h, size.width, size.height, code);
    (camera->*put)(letterboxed.get());
  }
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
  const DWORD mask = RequestedSizes(camera);
  if (mask == 0) return;
  DeliverToDevice(camera, mask, pixels24(), frameSize.cx, frameSize.cy, code);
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
