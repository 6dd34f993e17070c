// The device's control object over shared memory, in one process: what one mapping writes, another reads.
#include "outside/vcam/VirtualCameraDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>
#include <vector>

#include "include/VirtualCameraSlots.h"
#include "outside/vcam/VcamControl.h"
#include "outside/vcam/VcamLifecycle.h"

namespace {
// Each test gets a newly created device and a control attached to it, and both are gone before the
// next test starts. Tests that need a second party open their own CVirtualCameraDevice, which maps
// the same memory.
class VirtualCameraDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // S_OK and not S_FALSE: a device left by an earlier test would answer S_FALSE and stop the
    // test here, before its old counts and requests could mislead it.
    ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
    ASSERT_EQ(CVcamControl::CreateInstance(IID_IVirtualCameraControl, reinterpret_cast<void**>(&m_pControl)), S_OK);
  }
  void TearDown() override {
    // Google Test calls TearDown even when an ASSERT in SetUp failed, so the pointer may still be
    // null here.
    SafeRelease(m_pControl);
    // The result is not checked, because some tests have already destroyed the device and this
    // call then answers S_FALSE.
    DestroyVirtualCameraDevice();
  }

  // Holds one reference, taken in SetUp and given back in TearDown.
  IVirtualCameraControl* m_pControl = nullptr;
};

// Byte i is (7 * i + seed) mod 251: seed 1 gives 1, 8, 15, and at i = 36 it wraps, 253 becoming 2.
// The pattern repeats only every 251 bytes, which does not divide a 1920-byte line, so shifted
// lines show. Seeds less than 251 apart differ at every position.
std::vector<BYTE> Pattern(std::size_t size, int seed) {
  std::vector<BYTE> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>((i * 7 + static_cast<std::size_t>(seed)) % 251);
  return bytes;
}
}  // namespace

TEST_F(VirtualCameraDeviceTest, FrameIsCopiedDuringTheCallAndReadableThroughAnotherMapping) {
  std::vector<BYTE> frame = Pattern(640 * 480 * 3, 1);
  // Kept for the comparison, since frame itself is wiped before the read.
  const std::vector<BYTE> sent = frame;
  ASSERT_EQ(m_pControl->PutFrame640x480(frame.data()), S_OK);
  // The caller reuses its buffer at once: the device must already hold its own copy.
  std::fill(frame.begin(), frame.end(), 0);

  auto other = CVirtualCameraDevice::Open();
  ASSERT_TRUE(other);
  std::vector<BYTE> read;
  std::uint64_t count = 0;
  ASSERT_EQ(other->CopyLatestFrame(VcamRowOf(640, 480), &read, &count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(read == sent);
  // A frame of one size must not advance the count of another size's slot.
  EXPECT_EQ(other->GetFrameCount(VcamRowOf(320, 180)), 0u);
}

TEST_F(VirtualCameraDeviceTest, EachOperationFillsTheSlotOfItsOwnSize) {
  // In table order, each operation called through the interface, as the camera feed calls it.
  using PutFn = HRESULT (*)(IVirtualCameraControl*, const BYTE*);
  // The unary plus turns each captureless lambda into a plain function pointer. The index is used
  // as the row below, so an entry out of place would read a buffer made for another size, past its
  // end if the operation's size is larger.
  const std::vector<PutFn> puts = {
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame320x180(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame320x240(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame400x225(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame400x300(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame512x384(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame640x360(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame640x480(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame800x600(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame960x540(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame1024x768(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame1280x720(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame1280x960(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame1400x1050(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame1600x900(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame1600x1200(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame1920x1080(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame1920x1440(p); },
      +[](IVirtualCameraControl* c, const BYTE* p) { return c->PutFrame2048x1536(p); },
  };
  // Must stop the test on a mismatch, because the loop indexes puts by every row of the table.
  ASSERT_EQ(puts.size(), static_cast<std::size_t>(kStandardFrameSizeCount));
  for (int row = 0; row < kStandardFrameSizeCount; ++row) {
    // The row is the seed, so every slot holds different bytes and a mix-up between two slots
    // cannot pass.
    const std::vector<BYTE> frame = Pattern(VcamFrameBytes(row), row);
    EXPECT_EQ(puts[row](m_pControl, frame.data()), S_OK) << "row " << row;
  }
  // Read back only after every slot was written: a slot that overlapped its neighbour would show here.
  auto reader = CVirtualCameraDevice::Open();
  ASSERT_TRUE(reader);
  for (int row = 0; row < kStandardFrameSizeCount; ++row) {
    std::vector<BYTE> read;
    std::uint64_t count = 0;
    ASSERT_EQ(reader->CopyLatestFrame(row, &read, &count), S_OK);
    EXPECT_EQ(count, 1u) << "row " << row;
    EXPECT_TRUE(read == Pattern(VcamFrameBytes(row), row)) << "row " << row;
  }
}

TEST_F(VirtualCameraDeviceTest, MaskAndRunRequestAreSharedBetweenMappings) {
  auto other = CVirtualCameraDevice::Open();
  ASSERT_TRUE(other);
  // Starts with all bits set, so the zero below can only come from the call.
  DWORD mask = 0xFFFFFFFF;
  ASSERT_EQ(m_pControl->GetRequestedSizes(&mask), S_OK);
  EXPECT_EQ(mask, 0u);  // a new device: no client wants anything

  ASSERT_EQ(other->SetRequestedSizes(0x41), S_OK);
  ASSERT_EQ(m_pControl->GetRequestedSizes(&mask), S_OK);
  EXPECT_EQ(mask, 0x41u);

  // The request has to travel both ways: set by the second mapping and read by the control, then
  // cleared by the control and read by the second mapping.
  ASSERT_EQ(other->SetRunRequest(1), S_OK);
  LONG run = 0;
  ASSERT_EQ(m_pControl->GetRunRequest(&run), S_OK);
  EXPECT_EQ(run, 1);
  ASSERT_EQ(m_pControl->SetRunRequest(0), S_OK);
  ASSERT_EQ(other->GetRunRequest(&run), S_OK);
  EXPECT_EQ(run, 0);
}

TEST_F(VirtualCameraDeviceTest, SlotsNoCallerUsesAnswerNotImplemented) {
  // A real pointer, so that PutFrame's E_NOTIMPL cannot be confused with the refusal of a null
  // argument.
  const BYTE pixel[3] = {};
  EXPECT_EQ(m_pControl->Reserved3(), E_NOTIMPL);
  EXPECT_EQ(m_pControl->Reserved4(), E_NOTIMPL);
  EXPECT_EQ(m_pControl->Reserved5(), E_NOTIMPL);
  EXPECT_EQ(m_pControl->Reserved6(), E_NOTIMPL);
  EXPECT_EQ(m_pControl->PutFrame(pixel), E_NOTIMPL);
  EXPECT_EQ(m_pControl->Reserved8(), E_NOTIMPL);
  EXPECT_EQ(m_pControl->Reserved9(), E_NOTIMPL);
}

TEST_F(VirtualCameraDeviceTest, NullArgumentsAreRefused) {
  EXPECT_EQ(m_pControl->PutFrame320x180(nullptr), E_POINTER);
  EXPECT_EQ(m_pControl->GetRequestedSizes(nullptr), E_POINTER);
  EXPECT_EQ(m_pControl->GetRunRequest(nullptr), E_POINTER);
}

TEST_F(VirtualCameraDeviceTest, QueryInterfaceAnswersOnlyItsInterfaces) {
  IUnknown* unknown = nullptr;
  ASSERT_EQ(m_pControl->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // COM identity: asking for IUnknown has to give the same pointer each time, as callers compare
  // these pointers to tell objects apart.
  EXPECT_EQ(unknown, static_cast<IUnknown*>(m_pControl));
  unknown->Release();
  // A non-null start value shows that the failing call itself clears the output.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(m_pControl->QueryInterface(MakeGuid("00000000-0000-0000-0000-000000000001"), &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

TEST_F(VirtualCameraDeviceTest, CreatingAgainKeepsTheRunningDevice) {
  ASSERT_EQ(m_pControl->SetRunRequest(1), S_OK);
  // S_FALSE tells the caller that a device was already there. The run request of 1 read back below
  // shows that its memory was not reset.
  EXPECT_EQ(CreateVirtualCameraDevice(), S_FALSE);
  LONG run = 0;
  ASSERT_EQ(m_pControl->GetRunRequest(&run), S_OK);
  EXPECT_EQ(run, 1);
}

TEST_F(VirtualCameraDeviceTest, ADestroyedDeviceFailsEveryCallOfProcessesStillHoldingIt) {
  // The launcher service polls the run request and ends on a failing call: a removed device must not go
  // on answering from a memory nobody else sees.
  ASSERT_EQ(DestroyVirtualCameraDevice(), S_OK);
  LONG run = 0;
  DWORD mask = 0;
  // A full-size frame, so the failure comes from the removed device and not from a bad argument.
  const std::vector<BYTE> frame(320 * 180 * 3);
  EXPECT_TRUE(FAILED(m_pControl->GetRunRequest(&run)));
  EXPECT_TRUE(FAILED(m_pControl->SetRunRequest(0)));
  EXPECT_TRUE(FAILED(m_pControl->GetRequestedSizes(&mask)));
  EXPECT_TRUE(FAILED(m_pControl->PutFrame320x180(frame.data())));
  EXPECT_FALSE(CVirtualCameraDevice::Open());
  EXPECT_EQ(DestroyVirtualCameraDevice(), S_FALSE);
}

// No fixture here, since this test needs that no device exists.
TEST(VirtualCameraDeviceAbsent, NothingOpensAndNoControlIsHandedOut) {
  HRESULT hr = S_OK;
  EXPECT_FALSE(CVirtualCameraDevice::Open(&hr));
  EXPECT_EQ(hr, VCAM_E_ABSENT);
  void* pv = reinterpret_cast<void*>(1);
  EXPECT_EQ(CVcamControl::CreateInstance(IID_IVirtualCameraControl, &pv), VCAM_E_ABSENT);
  EXPECT_EQ(pv, nullptr);
}

TEST(VirtualCameraDeviceName, RenameIsSeenByOtherMappingsAndBadNamesAreRefused) {
  ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
  auto a = CVirtualCameraDevice::Open();
  auto b = CVirtualCameraDevice::Open();
  ASSERT_TRUE(a && b);
  std::string name;
  ASSERT_EQ(b->GetFriendlyName(&name), S_OK);
  EXPECT_EQ(name, "Ornvis Video Driver");
  // The last two bytes are one letter in UTF-8, U+041A, so a name outside ASCII must come back
  // byte for byte.
  ASSERT_EQ(a->SetFriendlyName("Studio Cam \xD0\x9A"), S_OK);
  ASSERT_EQ(b->GetFriendlyName(&name), S_OK);
  EXPECT_EQ(name, "Studio Cam \xD0\x9A");
  // Refused are the empty name, a name one byte longer than the longest that fits, and a name with
  // a zero inside. The explicit length 3 keeps that zero, which a plain C string would end at.
  for (const std::string& bad : {std::string(), std::string(kVcamNameCapacity, 'x'), std::string("a\0b", 3)}) {
    EXPECT_EQ(a->SetFriendlyName(bad), E_INVALIDARG);
  }
  // The longest name that fits is kept whole.
  const std::string longest(kVcamNameCapacity - 1, 'y');
  ASSERT_EQ(a->SetFriendlyName(longest), S_OK);
  ASSERT_EQ(b->GetFriendlyName(&name), S_OK);
  EXPECT_EQ(name, longest);
  DestroyVirtualCameraDevice();
}

TEST_F(VirtualCameraDeviceTest, AFrameWrittenInPlaceIsCountedOnlyWhenItsWriterEndsItAsWritten) {
  const int row = VcamRowOf(320, 180);
  auto writer = CVirtualCameraDevice::Open();
  auto reader = CVirtualCameraDevice::Open();
  ASSERT_TRUE(writer && reader);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
  // pointer. Callers check for null instead.
  auto begin = [&] {
    BYTE* pixels = nullptr;
    EXPECT_EQ(writer->BeginFrame(row, &pixels), S_OK);
    return pixels;
  };

  // Ending as not written: the slot is free again and readers see no new frame.
  ASSERT_NE(begin(), nullptr);
  EXPECT_EQ(writer->EndFrame(row, false), S_OK);
  EXPECT_EQ(reader->GetFrameCount(row), 0u);

  // Written: the reader gets exactly the bytes made in the slot, with the new count.
  const std::vector<BYTE> frame = Pattern(VcamFrameBytes(row), 5);
  BYTE* pixels = begin();
  ASSERT_NE(pixels, nullptr);
  std::copy(frame.begin(), frame.end(), pixels);
  EXPECT_EQ(writer->EndFrame(row, true), S_OK);
  std::vector<BYTE> read;
  std::uint64_t count = 0;
  ASSERT_EQ(reader->CopyLatestFrame(row, &read, &count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(read == frame);

  // Ends nobody began change nothing: a second end, an end of a slot never begun, an end from another
  // thread than the writer's, and an end through another object than the one that began.
  EXPECT_EQ(writer->EndFrame(row, true), E_UNEXPECTED);
  EXPECT_EQ(writer->EndFrame(VcamRowOf(640, 480), true), E_UNEXPECTED);
  // This frame stays open through the refused ends below. That the writer's own end then succeeds
  // shows that none of them released the slot.
  ASSERT_NE(begin(), nullptr);
  HRESULT fromOtherThread = S_OK;
  std::thread([&] { fromOtherThread = writer->EndFrame(row, true); }).join();
  EXPECT_EQ(fromOtherThread, E_UNEXPECTED);
  // This call runs on the thread that began the frame, so only the different object can be the
  // reason for the refusal.
  EXPECT_EQ(reader->EndFrame(row, true), E_UNEXPECTED);
  EXPECT_EQ(writer->EndFrame(row, true), S_OK);
  // Three frames were begun and properly ended, but the first was ended as not written, so the
  // count is 2.
  EXPECT_EQ(reader->GetFrameCount(row), 2u);

  BYTE* none = reinterpret_cast<BYTE*>(1);
  // Valid rows run from 0 to kStandardFrameSizeCount - 1, so this is the first one out of range.
  EXPECT_EQ(writer->BeginFrame(kStandardFrameSizeCount, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(writer->BeginFrame(row, nullptr), E_POINTER);
}

TEST_F(VirtualCameraDeviceTest, ReadersWaitWhileAFrameIsBeingWrittenInPlace) {
  const int row = VcamRowOf(640, 480);
  IVirtualCameraSlots* slots = nullptr;
  // The slots interface comes from the control object itself and adds a reference, released at the
  // end of the test.
  ASSERT_EQ(m_pControl->QueryInterface(IID_IVirtualCameraSlots, reinterpret_cast<void**>(&slots)), S_OK);
  auto reader = CVirtualCameraDevice::Open();
  ASSERT_TRUE(reader);
  BYTE* pixels = nullptr;
  ASSERT_EQ(slots->BeginFrame(row, &pixels), S_OK);
  // Held: the reader gives up after the device's patience rather than see a half-made frame.
  HRESULT whileHeld = S_OK;
  // The open frame belongs to this thread, so the competing read runs on another. Joining it
  // ensures whileHeld is set before it is checked.
  std::thread([&] {
    std::vector<BYTE> read;
    std::uint64_t count = 0;
    whileHeld = reader->CopyLatestFrame(row, &read, &count);
  }).join();
  EXPECT_TRUE(FAILED(whileHeld));
  // The slot is still held after the reader gave up, so the pixels may still be written.
  std::fill(pixels, pixels + VcamFrameBytes(row), BYTE(0x42));
  ASSERT_EQ(slots->EndFrame(row, TRUE), S_OK);
  std::vector<BYTE> read;
  std::uint64_t count = 0;
  ASSERT_EQ(reader->CopyLatestFrame(row, &read, &count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(read, std::vector<BYTE>(VcamFrameBytes(row), 0x42));
  slots->Release();
}

TEST_F(VirtualCameraDeviceTest, ARemovedDeviceLendsNoSlot) {
  ASSERT_EQ(DestroyVirtualCameraDevice(), S_OK);
  IVirtualCameraSlots* slots = nullptr;
  // QueryInterface still succeeds, as the control object outlives the device; the removal shows
  // only when a slot is asked for.
  ASSERT_EQ(m_pControl->QueryInterface(IID_IVirtualCameraSlots, reinterpret_cast<void**>(&slots)), S_OK);
  BYTE* pixels = reinterpret_cast<BYTE*>(1);
  // A control that was attached before the removal gets VCAM_E_REMOVED, while opening where no
  // device exists gives VCAM_E_ABSENT.
  EXPECT_EQ(slots->BeginFrame(0, &pixels), VCAM_E_REMOVED);
  EXPECT_EQ(pixels, nullptr);
  slots->Release();
}
