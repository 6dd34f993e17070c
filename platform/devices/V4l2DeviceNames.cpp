#include "platform/devices/V4l2DeviceNames.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

bool V4l2CaptureCardName(IV4l2Device& device, std::string* pName) {
  v4l2_capability cap{};
  if (device.Ioctl(VIDIOC_QUERYCAP, &cap) != 0) return false;
  // device_caps describes this node; capabilities the whole device, which may have other nodes.
  const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
  if ((caps & V4L2_CAP_VIDEO_CAPTURE) == 0) return false;
  const char* card = reinterpret_cast<const char*>(cap.card);
  *pName = std::string(card, strnlen(card, sizeof cap.card));  // the driver need not end it with a zero
  return true;
}

namespace {
// The links of a folder in name order, so the choice does not depend on the directory's order.
std::string LinkTo(const fs::path& node, const std::string& folder) {
  std::error_code ec;
  std::vector<fs::path> links;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) links.push_back(it->path());
  std::sort(links.begin(), links.end());
  for (const fs::path& link : links) {
    std::error_code same;
    if (fs::equivalent(link, node, same) && !same) return link.string();
  }
  return {};
}
}  // namespace

std::string StableV4l2Path(const std::string& node, const std::string& byIdFolder, const std::string& byPathFolder) {
  for (const std::string* folder : {&byIdFolder, &byPathFolder}) {
    std::string link = LinkTo(node, *folder);
    if (!link.empty()) return link;
  }
  return node;
}
