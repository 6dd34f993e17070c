#include "ornvis/engine/VirtualCameraDelivery.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "include/StandardFrameSizes.h"
#include "include/VirtualCameraSlots.h"
#include "ornvis/engine/LetterboxResize.h"
#include "platform/dshow/core/GraphRef.h"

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

bool IsOwnSize(const StandardFrameSize& size, LONG w, LONG h) { return size.width == w && size.height == h; }

std::size_t FrameBytes(const StandardFrameSize& size) {
  return std::size_t(size.width) * std::size_t(size.height) * 3;
}

// Bytes of the largest letterboxed frame the mask calls for: the one temporary is made that big at once,
// rather than grown row by row (each growth is a fresh block whose pages must be faulted in again).
std::size_t LargestCopy(DWORD mask, LONG w, LONG h) {
  std::size_t largest = 0;
  for (int row = 0; row < kStandardFrameSizeCount; ++row) {
    const StandardFrameSize& size = StandardFrameSizes[row];
    if ((mask & size.bit) == 0 || IsOwnSize(size, w, h)) continue;
    largest = std::max(largest, FrameBytes(size));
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

// Writes the frame of one size into out: the frame itself for its own size, else the picture
// letterboxed. Every byte of out is written once, whatever was there before. Never throws.
void MakeFrameOfSize(BYTE* out, const StandardFrameSize& size, const BYTE* frame, LONG w, LONG h, int code) {
  if (IsOwnSize(size, w, h)) {
    std::memcpy(out, frame, FrameBytes(size));
    return;
  }
  const LetterboxRegion region = ComputeLetterboxRegion(DWORD(w), DWORD(h), DWORD(size.width), DWORD(size.height));
  ClearBars(out, size.width, size.height, region);
  LetterboxResize(frame, out, w, h, size.width, size.height, code);
}

// Each frame made in the device's own slot, under the slot's lock.
void DeliverIntoSlots(IVirtualCameraSlots* slots, DWORD mask, const BYTE* frame, LONG w, LONG h, int code) {
  for (int row = 0; row < kStandardFrameSizeCount; ++row) {
    const StandardFrameSize& size = StandardFrameSizes[row];
    if ((mask & size.bit) == 0) continue;
    BYTE* pixels = nullptr;
    if (FAILED(slots->BeginFrame(row, &pixels))) continue;
    if (pixels == nullptr) {
      slots->EndFrame(row, FALSE);
      continue;
    }
    MakeFrameOfSize(pixels, size, frame, w, h, code);
    slots->EndFrame(row, TRUE);
  }
}

// Each frame handed to the size's operation, which copies it during the call: a frame of its own size
// goes as it is, every other is made in one temporary that serves every row.
void DeliverThroughCopies(IVirtualCameraControl* camera, DWORD mask, const BYTE* frame, LONG w, LONG h, int code) {
  std::unique_ptr<BYTE[]> letterboxed(new BYTE[LargestCopy(mask, w, h)]);
  for (int row = 0; row < kStandardFrameSizeCount; ++row) {
    const StandardFrameSize& size = StandardFrameSizes[row];
    if ((mask & size.bit) == 0) continue;
    const PutFrameOperation put = OperationForHeight(size.height);
    if (IsOwnSize(size, w, h)) {
      (camera->*put)(frame);
      continue;
    }
    MakeFrameOfSize(letterboxed.get(), size, frame, w, h, code);
    (camera->*put)(letterboxed.get());
  }
}

}  // namespace

DWORD RequestedStandardSizes(IVirtualCameraControl* camera) {
  DWORD mask = 0;
  camera->GetRequestedSizes(&mask);  // a failed query leaves the preset 0: nothing is sent
  return mask & StandardSizeBits();
}

void DeliverToVirtualCamera(IVirtualCameraControl* camera, DWORD mask, const BYTE* frame, LONG w, LONG h, int code) {
  mask &= StandardSizeBits();
  if (mask == 0) return;
  CGraphRef<IVirtualCameraSlots> slots;
  camera->QueryInterface(IID_IVirtualCameraSlots, slots.put_void());
  if (slots) DeliverIntoSlots(slots.get(), mask, frame, w, h, code);
  else DeliverThroughCopies(camera, mask, frame, w, h, code);
}
