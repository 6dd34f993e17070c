// The virtual camera device as the system device enumerator lists it in KSCATEGORY_CAPTURE of a process
// that links the device's library.
#include "outside/vcam/VcamDeviceProvider.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "include/VirtualCameraControl.h"
#include "outside/vcam/VcamLifecycle.h"
#include "outside/vcam/VcamShmName.h"
#include "outside/vcam/VirtualCameraDevice.h"
#include "platform/dshow/graph/DeviceCategoryList.h"

namespace {
// The control object that an entry's bind gives, asked for IUnknown first as the device lookup does.
IVirtualCameraControl* BindControl(const DeviceEntry& entry) {
  IUnknown* unknown = nullptr;
  if (entry.bind(IID_IUnknown, reinterpret_cast<void**>(&unknown)) != S_OK || !unknown) return nullptr;
  IVirtualCameraControl* control = nullptr;
  unknown->QueryInterface(IID_IVirtualCameraControl, reinterpret_cast<void**>(&control));
  unknown->Release();
  return control;
}

class VcamDeviceProviderTest : public ::testing::Test {
 protected:
  void TearDown() override { DestroyVirtualCameraDevice(); }
};
}  // namespace

TEST_F(VcamDeviceProviderTest, TheCategoryListsTheDeviceExactlyWhileItExists) {
  EXPECT_TRUE(ListDeviceCategory(KSCATEGORY_CAPTURE).empty());

  ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
  auto entries = ListDeviceCategory(KSCATEGORY_CAPTURE);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].friendlyName, "Ornvis Video Driver");

  ASSERT_EQ(DestroyVirtualCameraDevice(), S_OK);
  EXPECT_TRUE(ListDeviceCategory(KSCATEGORY_CAPTURE).empty());
}

TEST_F(VcamDeviceProviderTest, BindGivesAControlThatReachesTheDevice) {
  ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
  auto entries = EnumerateVirtualCameraDevices();
  ASSERT_EQ(entries.size(), 1u);
  IVirtualCameraControl* control = BindControl(entries[0]);
  ASSERT_NE(control, nullptr);

  auto device = CVirtualCameraDevice::Open();
  ASSERT_TRUE(device);
  ASSERT_EQ(device->SetRequestedSizes(0x40), S_OK);
  DWORD mask = 0;
  EXPECT_EQ(control->GetRequestedSizes(&mask), S_OK);
  EXPECT_EQ(mask, 0x40u);
  const std::vector<BYTE> frame(640 * 480 * 3, 0x5A);
  EXPECT_EQ(control->PutFrame640x480(frame.data()), S_OK);
  EXPECT_EQ(device->GetFrameCount(VcamRowOf(640, 480)), 1u);
  control->Release();
}

TEST_F(VcamDeviceProviderTest, TheEntryCarriesTheDevicesCurrentName) {
  ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
  auto device = CVirtualCameraDevice::Open();
  ASSERT_TRUE(device);
  ASSERT_EQ(device->SetFriendlyName("Kitchen Camera"), S_OK);
  auto entries = EnumerateVirtualCameraDevices();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].friendlyName, "Kitchen Camera");
}

TEST_F(VcamDeviceProviderTest, BindAfterTheDeviceWentAwayFailsCleanly) {
  ASSERT_EQ(CreateVirtualCameraDevice(), S_OK);
  auto entries = EnumerateVirtualCameraDevices();
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(DestroyVirtualCameraDevice(), S_OK);
  void* pv = reinterpret_cast<void*>(1);
  EXPECT_TRUE(FAILED(entries[0].bind(IID_IUnknown, &pv)));
  EXPECT_EQ(pv, nullptr);
}

TEST_F(VcamDeviceProviderTest, AnObjectThatIsNotADeviceIsNotListed) {
  // Any process of the user can take the name: a short object, or one of the right size with foreign
  // contents, must be neither listed nor mapped past its end.
  for (off_t size : {off_t{16}, static_cast<off_t>(kVcamTotalSize)}) {
    const int fd = open(VcamShmName().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    ASSERT_EQ(write(fd, "not a camera", 12), 12);
    close(fd);
    EXPECT_TRUE(EnumerateVirtualCameraDevices().empty()) << "size " << size;
    HRESULT hr = S_OK;
    EXPECT_FALSE(CVirtualCameraDevice::Open(&hr));
    EXPECT_EQ(hr, VCAM_E_BADLAYOUT);
    ASSERT_EQ(DestroyVirtualCameraDevice(), S_OK);
  }
}
