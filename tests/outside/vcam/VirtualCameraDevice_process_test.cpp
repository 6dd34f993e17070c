// The slot locks across processes: a writer that dies in the middle of a frame written in place leaves
// neither a lock that nobody can take again nor a frame that readers would count as new.
#include "outside/vcam/VirtualCameraDevice.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "outside/vcam/VcamLifecycle.h"

namespace {

// In a child process: begins a frame of the row, scribbles half of it, and dies holding the slot.
void DieWhileWriting(int row) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto device = CVirtualCameraDevice::Open();
    BYTE* pixels = nullptr;
    if (!device || device->BeginFrame(row, &pixels) != S_OK) _exit(1);
    std::memset(pixels, 0x99, VcamFrameBytes(row) / 2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not take the slot";
}

TEST(VirtualCameraDeviceProcesses, AWriterThatDiesHoldingASlotLeavesItUsableAndItsFrameUncounted) {
  ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
  auto device = CVirtualCameraDevice::Open();
  ASSERT_TRUE(device);
  const int row = VcamRowOf(320, 240);

  DieWhileWriting(row);
  // A reader takes the abandoned lock over; the half frame is there, but not counted as a new frame.
  std::vector<BYTE> read;
  std::uint64_t count = 99;
  ASSERT_EQ(device->CopyLatestFrame(row, &read, &count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(device->GetFrameCount(row), 0u);

  DieWhileWriting(row);
  // So does the next writer, whose frame counts.
  BYTE* pixels = nullptr;
  ASSERT_EQ(device->BeginFrame(row, &pixels), S_OK);
  std::memset(pixels, 0x11, VcamFrameBytes(row));
  ASSERT_EQ(device->EndFrame(row, true), S_OK);
  ASSERT_EQ(device->CopyLatestFrame(row, &read, &count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(read, std::vector<BYTE>(VcamFrameBytes(row), 0x11));
  DestroyVirtualCameraDevice();
}

}  // namespace
