#include "include/VirtualCameraRows.h"
#include "ornvis/engine/VirtualCameraLookup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/com/UnknownImpl.h"
#include "platform/dshow/graph/DeviceCategory.h"
#include "platform/registry/Registry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace {
int g_alive = 0;  // fake objects not yet deleted

// A capture device object that is the virtual camera; GetRunRequest tells which one it is.
class CFakeVirtualCamera
    : public TVirtualCameraRows<CUnknownImpl<ComInterface<IVirtualCameraControl, IID_IVirtualCameraControl>>> {
 public:
  explicit CFakeVirtualCamera(LONG id) : m_id(id) { ++g_alive; }
  ~CFakeVirtualCamera() override { --g_alive; }

  HRESULT GetRunRequest(LONG* value) override {
    *value = m_id;
    return S_OK;
  }
  HRESULT SetRunRequest(LONG) override { return E_NOTIMPL; }
  HRESULT GetRequestedSizes(DWORD*) override { return E_NOTIMPL; }
  HRESULT PutFrameOfRow(int, const BYTE*) override { return E_NOTIMPL; }

 private:
  LONG m_id;
};

// A capture device object that is something else (a real webcam).
class CFakeWebcam : public CUnknownImpl<ComInterface<IUnknown, IID_IUnknown>> {
 public:
  CFakeWebcam() { ++g_alive; }
  ~CFakeWebcam() override { --g_alive; }
};

DeviceEntry VirtualCamera(LONG id, std::string name = "Ornvis Video Driver") {
  return {std::move(name), "", "", [id](REFIID riid, void** ppv) {
            return CreateComObject<CFakeVirtualCamera>(riid, ppv, id);
          }};
}
DeviceEntry Webcam() {
  return {"USB Camera", "", "/dev/video0", [](REFIID riid, void** ppv) {
            return CreateComObject<CFakeWebcam>(riid, ppv);
          }};
}
DeviceEntry BusyDevice() {
  return {"Busy Camera", "", "", [](REFIID, void**) { return MakeHResult(0x8007001Fu); }};
}

LONG IdOf(IVirtualCameraControl* camera) {
  LONG id = -1;
  camera->GetRunRequest(&id);
  return id;
}

// Capture devices come only from the test's provider: registered filter instances live in a machine
// folder of the test's own, which is empty.
class VirtualCameraLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.Made());
    m_env.Set("ORNVIS_ROOT", m_folder.Path().c_str());
    RegistryResetForTesting();
  }
  void TearDown() override {
    if (m_token != 0) UnregisterDeviceCategoryProvider(m_token);
    RegistryResetForTesting();
    EXPECT_EQ(g_alive, 0);  // every object the lookup did not keep was released
  }

  void ListCaptureDevices(std::vector<DeviceEntry> devices) {
    m_token = RegisterDeviceCategoryProvider(KSCATEGORY_CAPTURE, [devices] { return devices; });
  }

  int m_token = 0;
  CTempFolder m_folder{"ornvcamlookup"};
  CScopedEnv m_env;
};
}  // namespace

TEST_F(VirtualCameraLookupTest, NoCaptureDeviceGivesNull) { EXPECT_EQ(FindVirtualCameraControl(), nullptr); }

TEST_F(VirtualCameraLookupTest, DevicesWithoutTheInterfaceGiveNull) {
  ListCaptureDevices({Webcam(), BusyDevice()});
  EXPECT_EQ(FindVirtualCameraControl(), nullptr);
}

TEST_F(VirtualCameraLookupTest, FirstVirtualCameraIsFoundPastOtherDevices) {
  ListCaptureDevices({Webcam(), BusyDevice(), VirtualCamera(1), VirtualCamera(2)});
  IVirtualCameraControl* camera = FindVirtualCameraControl();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(IdOf(camera), 1);
  EXPECT_EQ(g_alive, 1);  // nothing but the kept camera is left alive
  // The caller holds the only reference.
  EXPECT_EQ(camera->Release(), 0u);
}

namespace {
// The device's own name as the settings keep it: an empty one is no name (the settings' name stays), since
// stored it would hide no camera from the webcam list and a rename would look for a device called "".
TEST_F(VirtualCameraLookupTest, TheVirtualCamerasNameIsItsFriendlyNameAndAnEmptyOneIsNone) {
  const struct {
    const char* what;
    std::vector<DeviceEntry> devices;
    std::optional<std::string> name;
  } rows[] = {
      {"no device", {}, std::nullopt},
      {"a named camera past a webcam", {Webcam(), VirtualCamera(1, "My Cam")}, "My Cam"},
      {"a camera without a readable name", {VirtualCamera(1, "")}, std::nullopt},
      {"a nameless camera beside a webcam", {Webcam(), VirtualCamera(1, ""), BusyDevice()}, std::nullopt},
  };
  for (const auto& row : rows) {
    if (m_token != 0) UnregisterDeviceCategoryProvider(m_token);
    m_token = 0;
    ListCaptureDevices(row.devices);
    EXPECT_EQ(ReadVirtualCameraName(), row.name) << row.what;
    EXPECT_EQ(g_alive, 0) << row.what;
  }
}
}  // namespace
