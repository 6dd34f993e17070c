// The hand-over to the virtual camera device, both ways: made in the slots a device lends, and made in a
// temporary that the PutFrame operations copy. Both must give the same frames byte for byte.
#include "ornvis/engine/VirtualCameraDelivery.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "include/StandardFrameSizes.h"
#include "include/VirtualCameraRows.h"
#include "include/VirtualCameraSlots.h"
#include "tests/support/QuietCamera.h"

namespace {

constexpr DWORD kEverySize = 0x3FFFF;

std::size_t RowBytes(int row) {
  return std::size_t(StandardFrameSizes[row].width) * StandardFrameSizes[row].height * 3;
}

// A device that copies what its PutFrame operations are handed, as the real one does.
class CopyingCamera : public CQuietCamera {
 public:
  CopyingCamera() : CQuietCamera(kEverySize) {}
  std::vector<std::vector<BYTE>> frames = std::vector<std::vector<BYTE>>(kStandardFrameSizeCount);

 private:
  HRESULT PutFrameOfRow(int row, const BYTE* p) override {
    frames[row].assign(p, p + RowBytes(row));
    return S_OK;
  }
};

// A device that lends its slots: each an allocation of exactly the frame's size (so the address sanitizer
// catches a byte written past it), filled with a colour that no delivered frame has, so that a byte the
// sink leaves unwritten shows. It records the order of the calls and the thread of each.
class LendingCamera : public TVirtualCameraRows<>, public IVirtualCameraSlots {
 public:
  struct Call {
    bool begin;
    int row;
    BOOL written;
    std::thread::id thread;
  };

  LendingCamera() {
    for (int row = 0; row < kStandardFrameSizeCount; ++row) {
      slots[row].reset(new BYTE[RowBytes(row)]);
      std::fill(slots[row].get(), slots[row].get() + RowBytes(row), BYTE(0xEE));
    }
  }

  std::unique_ptr<BYTE[]> slots[kStandardFrameSizeCount];
  std::vector<Call> calls;
  int refusedRow = -1;  // BeginFrame fails for this row, as for a slot held past the device's patience
  int puts = 0;

  std::vector<BYTE> Slot(int row) const {
    return std::vector<BYTE>(slots[row].get(), slots[row].get() + RowBytes(row));
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IVirtualCameraSlots) {
      *ppv = static_cast<IVirtualCameraSlots*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT SetRunRequest(LONG) override { return S_OK; }
  HRESULT GetRunRequest(LONG* value) override { *value = 0; return S_OK; }
  HRESULT GetRequestedSizes(DWORD* mask) override { *mask = kEverySize; return S_OK; }

  HRESULT BeginFrame(int row, BYTE** ppPixels) override {
    calls.push_back({true, row, FALSE, std::this_thread::get_id()});
    if (row == refusedRow) {
      *ppPixels = nullptr;
      return HRESULT_FROM_WIN32(1460);  // a time-out
    }
    *ppPixels = slots[row].get();
    return S_OK;
  }
  HRESULT EndFrame(int row, BOOL bWritten) override {
    calls.push_back({false, row, bWritten, std::this_thread::get_id()});
    return S_OK;
  }

 private:
  HRESULT PutFrameOfRow(int, const BYTE*) override {
    ++puts;
    return S_OK;
  }
};

std::vector<BYTE> Picture(LONG w, LONG h) {
  std::vector<BYTE> frame(std::size_t(w) * h * 3);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = BYTE(1 + (i * 7 + (i >> 9)) % 200);
  return frame;
}

struct Shape {
  LONG w, h;
};

// Every size from one frame, for shapes that put the bars on either side, one of the sizes itself, and a
// picture too thin to show; each slot still holds an earlier frame of another shape.
TEST(VirtualCameraDelivery, FramesMadeInTheLentSlotsEqualTheCopiedOnesByteForByte) {
  constexpr int kBilinear = 1;  // both ways resize through LetterboxResize: one method shows the difference
  LendingCamera lending;
  for (const Shape shape : {Shape{480, 640}, Shape{640, 480}, Shape{1280, 720}, Shape{3, 2000}}) {
    SCOPED_TRACE(std::to_string(shape.w) + "x" + std::to_string(shape.h));
    const std::vector<BYTE> frame = Picture(shape.w, shape.h);
    CopyingCamera copying;
    DeliverToVirtualCamera(&copying, kEverySize, frame.data(), shape.w, shape.h, kBilinear);
    lending.calls.clear();
    DeliverToVirtualCamera(&lending, kEverySize, frame.data(), shape.w, shape.h, kBilinear);

    EXPECT_EQ(lending.puts, 0) << "a frame made in its slot is not copied again";
    ASSERT_EQ(lending.calls.size(), 2u * kStandardFrameSizeCount);
    for (int row = 0; row < kStandardFrameSizeCount; ++row) {
      const LendingCamera::Call& begin = lending.calls[2 * row];
      const LendingCamera::Call& end = lending.calls[2 * row + 1];
      EXPECT_TRUE(begin.begin && begin.row == row && !end.begin && end.row == row) << "row " << row;
      EXPECT_TRUE(end.written) << "row " << row;
      EXPECT_EQ(end.thread, begin.thread) << "row " << row;
      EXPECT_TRUE(lending.Slot(row) == copying.frames[row])
          << "the " << StandardFrameSizes[row].width << "x" << StandardFrameSizes[row].height << " frame";
    }
  }
}

TEST(VirtualCameraDelivery, ASlotThatCannotBeHadMissesTheFrameAndTheOthersGetTheirs) {
  LendingCamera lending;
  lending.refusedRow = 6;  // 640x480
  const std::vector<BYTE> frame = Picture(640, 480);
  const DWORD mask = 0x1 | 0x40 | 0x400;
  DeliverToVirtualCamera(&lending, mask, frame.data(), 640, 480, 1);

  std::vector<std::pair<bool, int>> calls;
  for (const auto& call : lending.calls) calls.emplace_back(call.begin, call.row);
  const std::vector<std::pair<bool, int>> expected = {{true, 0}, {false, 0}, {true, 6}, {true, 10}, {false, 10}};
  EXPECT_EQ(calls, expected) << "no EndFrame for a slot that was never had";
  EXPECT_EQ(lending.Slot(6), std::vector<BYTE>(RowBytes(6), 0xEE));
  EXPECT_NE(lending.Slot(10), std::vector<BYTE>(RowBytes(10), 0xEE));
}

TEST(VirtualCameraDelivery, OnlyTheStandardSizesOfTheMaskAreAskedFor) {
  struct Case {
    DWORD mask;
    std::vector<int> rows;
  };
  for (const Case& c : {Case{0, {}}, Case{0xFFFC0000, {}}, Case{0xFFFC0000 | 0x8000 | 0x2, {1, 15}}}) {
    SCOPED_TRACE(c.mask);
    LendingCamera lending;
    const std::vector<BYTE> frame = Picture(64, 48);
    DeliverToVirtualCamera(&lending, c.mask, frame.data(), 64, 48, 0);
    std::vector<int> begun;
    for (const auto& call : lending.calls) {
      if (call.begin) begun.push_back(call.row);
    }
    EXPECT_EQ(begun, c.rows);
  }
}

}  // namespace
