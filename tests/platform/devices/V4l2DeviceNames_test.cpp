// Names of V4L2 cameras: the card name of capture nodes only, and a stable path for the node.
#include "platform/devices/V4l2DeviceNames.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Checks the choice of a camera's name and path without any hardware. A stub device hands out a
// capability structure that the first test edits between calls, so its steps build on each other.
// The second test lays out nodes and symbolic links in a temporary folder and passes the link
// folders in as arguments.
class CQueryCapDevice : public IV4l2Device {
 public:
  v4l2_capability cap{};
  int Ioctl(unsigned long request, void* arg) override {
    if (request != VIDIOC_QUERYCAP) {
      errno = EINVAL;
      return -1;
    }
    std::memcpy(arg, &cap, sizeof cap);
    return 0;
  }
};

TEST(V4l2DeviceNamesTest, OnlyCaptureNodesHaveACardName) {
  CQueryCapDevice device;
  // The name must end at the size of the field and not run on into the fields behind it.
  std::memset(device.cap.card, 'C', sizeof device.cap.card);  // a full field without an ending zero
  // The capabilities field speaks for the whole device and lists both kinds; V4L2_CAP_DEVICE_CAPS
  // says that device_caps describes this node. Only device_caps changes further down, so a check
  // of the wrong field would accept the metadata node.
  device.cap.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_DEVICE_CAPS;
  device.cap.device_caps = V4L2_CAP_VIDEO_CAPTURE;
  std::string name;
  ASSERT_TRUE(V4l2CaptureCardName(device, &name));
  EXPECT_EQ(name, std::string(sizeof device.cap.card, 'C'));

  // 31 characters and the ending zero fill the 32-byte field exactly.
  std::strcpy(reinterpret_cast<char*>(device.cap.card), "Integrated Camera: Integrated C");
  EXPECT_TRUE(V4l2CaptureCardName(device, &name));
  EXPECT_EQ(name, "Integrated Camera: Integrated C");
  device.cap.device_caps = V4L2_CAP_META_CAPTURE;  // the same camera's metadata node
  EXPECT_FALSE(V4l2CaptureCardName(device, &name));
  CV4l2DeviceFile unopened;
  EXPECT_FALSE(V4l2CaptureCardName(unopened, &name));
}

TEST(V4l2DeviceNamesTest, ThePathIsTheByIdLinkThenTheByPathLinkThenTheNode) {
  const CTempFolder folder("v4l2names");
  ASSERT_TRUE(folder.Made());
  const fs::path root = folder.Path();
  fs::create_directories(root / "by-id");
  fs::create_directories(root / "by-path");
  for (const char* node : {"video0", "video1", "video2"}) std::ofstream(root / node) << "";
  // The targets are relative to the folder of the link, so they resolve inside the temporary
  // folder.
  fs::create_symlink("../video0", root / "by-id" / "usb-Cam_A-video-index0");
  fs::create_symlink("../video0", root / "by-path" / "pci-0000:00:14.0-usb-0:1:1.0-video-index0");
  fs::create_symlink("../video1", root / "by-path" / "pci-0000:00:14.0-usb-0:2:1.0-video-index0");
  const std::string byId = (root / "by-id").string();
  const std::string byPath = (root / "by-path").string();
  // video0 has a link in both folders, and the by-id one wins.
  EXPECT_EQ(StableV4l2Path((root / "video0").string(), byId, byPath), (root / "by-id/usb-Cam_A-video-index0").string());
  EXPECT_EQ(StableV4l2Path((root / "video1").string(), byId, byPath),
            (root / "by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0").string());
  EXPECT_EQ(StableV4l2Path((root / "video2").string(), byId, byPath), (root / "video2").string());
  // A link folder that does not exist counts as one without links, not as an error.
  EXPECT_EQ(StableV4l2Path((root / "video2").string(), (root / "none").string(), byPath), (root / "video2").string());
}

}  // namespace
