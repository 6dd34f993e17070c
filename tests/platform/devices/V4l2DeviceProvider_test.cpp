// Webcams in the video input category, listed through the system device enumerator from a folder of fake
// device nodes, and bound to capture filters for the right camera.
#include "platform/devices/V4l2DeviceProvider.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/dshow/graph/CategoryGuids.h"
#include "tests/platform/devices/V4l2FakeCamera.h"
#include "tests/platform/dshow/DeviceTestKit.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Lists cameras through the system device enumerator and binds them, with a temporary folder
// standing in for /dev. The fixture installs a device source whose opener looks up a node's path
// in a map of fake cameras, so a test shapes the machine by adding files, map entries and links
// before it lists. Listing keeps each moniker beside the properties read from it, which lets a
// test bind later, even after the cameras have gone.
struct ListedCamera {
  std::optional<std::string> friendlyName;
  std::optional<std::string> description;
  std::optional<std::string> devicePath;
  CGraphRef<IMoniker> moniker;
};

// Any result other than S_OK gives an empty list, so the callers' checks on the number of cameras
// also catch a failed enumeration.
std::vector<ListedCamera> ListVideoInputs() {
  std::vector<ListedCamera> cameras;
  CGraphRef<IEnumMoniker> monikers;
  if (EnumerateCategory(CLSID_VideoInputDeviceCategory, monikers.put()) != S_OK) return cameras;
  CGraphRef<IMoniker> moniker;
  while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
    cameras.push_back({ReadProperty(moniker.get(), u"FriendlyName"), ReadProperty(moniker.get(), u"Description"),
                       ReadProperty(moniker.get(), u"DevicePath"), moniker});
  }
  return cameras;
}

// A /dev of its own: nodes are empty files, opened as the fake cameras registered for them.
class V4l2DeviceProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.Made());
    m_root = m_folder.Path();
    fs::create_directories(m_root / "v4l/by-id");
    fs::create_directories(m_root / "v4l/by-path");
    // The opener captures the fixture and searches the map at each call, so cameras added or
    // removed after this point count at the next open. The keys are full node paths, as AddNode
    // stores them.
    SetV4l2DeviceSource(m_root.string(), [this](const std::string& node, int* pError) {
      const auto it = m_cameras.find(node);
      if (it == m_cameras.end()) {
        *pError = ENOENT;
        return std::shared_ptr<IV4l2Device>();
      }
      return std::shared_ptr<IV4l2Device>(it->second);
    });
  }
  // The installed opener points into this fixture, so it must be taken out before the fixture is
  // destroyed.
  void TearDown() override { ResetV4l2DeviceSource(); }

  // Creates both halves of a node: the file that is found in the folder and the map entry that
  // lets it open. The map and the caller share the camera, so a test can still change it through
  // the returned pointer. Formats may be left out where only the listing matters.
  std::shared_ptr<CFakeV4l2Camera> AddNode(const std::string& name, const std::string& card,
                                           std::vector<FakeFormat> formats = {}) {
    std::ofstream(m_root / name) << "";
    auto camera = std::make_shared<CFakeV4l2Camera>(card, std::move(formats));
    m_cameras[(m_root / name).string()] = camera;
    return camera;
  }
  void Link(const std::string& folder, const std::string& name, const std::string& node) {
    // A link lies two folders below the root, in v4l/by-id for example, so two steps up lead back
    // to the nodes.
    fs::create_symlink("../../" + node, m_root / "v4l" / folder / name);
  }
  std::string Path(const std::string& relative) const { return (m_root / relative).string(); }

  CTempFolder m_folder{"v4l2dev"};
  fs::path m_root;
  std::map<std::string, std::shared_ptr<CFakeV4l2Camera>> m_cameras;
};

TEST_F(V4l2DeviceProviderTest, CamerasAreListedByCardNameWithAStablePathInNodeOrder) {
  // Added out of order, and with a two-digit number on purpose: sorted as text, video10 would come
  // before video2, but it is expected last.
  AddNode("video10", "Third Cam");
  AddNode("video2", "Rear Cam");
  AddNode("video0", "Front Cam");
  AddNode("video1", "Front Cam")->deviceCaps = V4L2_CAP_META_CAPTURE;  // the front camera's metadata node
  // The file exists but has no map entry, so the opener answers ENOENT and the node must be left
  // out without ending the listing.
  std::ofstream(m_root / "video3") << "";                                 // cannot be opened
  std::ofstream(m_root / "vbi0") << "";                                   // no video node
  Link("by-id", "usb-Vendor_Front_Cam-video-index0", "video0");
  Link("by-path", "pci-0000:00:14.0-usb-0:1:1.0-video-index0", "video0");
  Link("by-path", "pci-0000:00:14.0-usb-0:2:1.0-video-index0", "video2");

  const std::vector<ListedCamera> cameras = ListVideoInputs();
  struct Want {
    const char* name;
    std::string path;
  };
  // One camera for each kind of path: video0 has both links and takes by-id, video2 has only
  // by-path, and video10 has none and keeps its node path.
  const Want want[] = {{"Front Cam", Path("v4l/by-id/usb-Vendor_Front_Cam-video-index0")},
                       {"Rear Cam", Path("v4l/by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0")},
                       {"Third Cam", Path("video10")}};
  // The loop indexes want by the number of cameras found, so a different count must end the test
  // here.
  ASSERT_EQ(cameras.size(), std::size(want));
  for (size_t i = 0; i < cameras.size(); ++i) {
    EXPECT_EQ(cameras[i].friendlyName, want[i].name) << i;
    EXPECT_EQ(cameras[i].devicePath, want[i].path) << i;
    EXPECT_EQ(cameras[i].description, std::nullopt) << i;
  }
}

TEST_F(V4l2DeviceProviderTest, BindingAMonikerGivesTheFilterOfThatCamera) {
  // Each camera has a single format of its own, so the subtype a bound filter reports tells which
  // camera it got.
  AddNode("video0", "Front Cam", {{V4L2_PIX_FMT_YUYV, {{640, 480, {{1, 30}}}}}});
  AddNode("video1", "Rear Cam", {{V4L2_PIX_FMT_MJPEG, {{1280, 720, {{1, 30}}}}}});
  const std::vector<ListedCamera> cameras = ListVideoInputs();
  ASSERT_EQ(cameras.size(), 2u);
  const GUID want[] = {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_MJPG};
  for (size_t i = 0; i < cameras.size(); ++i) {
    CGraphRef<IBaseFilter> filter;
    ASSERT_EQ(cameras[i].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void()), S_OK) << i;
    auto config = Query<IAMStreamConfig>(FirstPin(filter.get(), PINDIR_OUTPUT).get(), IID_IAMStreamConfig);
    ASSERT_TRUE(config) << i;
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config->GetFormat(&type), S_OK) << i;
    EXPECT_EQ(type->subtype, want[i]) << i;
    DeleteMediaType(type);
  }
  // Unplugged after it was listed: the bind says so instead of giving a filter without a camera.
  m_cameras.clear();
  // The moniker from the earlier listing is still valid, but the emptied map makes the opener
  // report ENOENT. The bind must therefore open the device itself and pass the failure on as an
  // HRESULT.
  CGraphRef<IBaseFilter> filter;
  EXPECT_EQ(cameras[0].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void()),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(filter);
}

}  // namespace
