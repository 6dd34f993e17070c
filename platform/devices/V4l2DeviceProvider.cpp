/*
 * Looks for camera nodes in a folder, opens them through a replaceable opener and offers those
 * that yield a capture card name as device entries. The folder and opener are shared state behind
 * one mutex; readers take a copy, so no node is opened while the lock is held. Listing opens a
 * node just to name it. Binding an entry opens the node again by its path, using the source in
 * force at that moment, and hands the device to a new capture filter.
 */
#include "platform/devices/V4l2DeviceProvider.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/devices/V4l2CaptureFilter.h"
#include "platform/devices/V4l2DeviceNames.h"
#include "platform/devices/V4l2Stream.h"
#include "platform/dshow/graph/CategoryGuids.h"

namespace fs = std::filesystem;

namespace {
struct DeviceSource {
  std::string root = "/dev";
  V4l2DeviceOpener opener;
};

std::mutex g_sourceLock;
DeviceSource& Source() {
  static DeviceSource source;
  return source;
}

DeviceSource CurrentSource() {
  std::lock_guard guard(g_sourceLock);
  return Source();
}

std::shared_ptr<IV4l2Device> OpenNode(const DeviceSource& source, const std::string& node, int* pError) {
  *pError = 0;
  if (source.opener) return source.opener(node, pError);
  auto file = std::make_shared<CV4l2DeviceFile>();
  // On failure errno is copied while file still exists, since destroying it could run calls that
  // overwrite the value.
  if (file->Open(node)) return file;
  *pError = errno;
  return {};
}

HRESULT HResultFromOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);  // unplugged since it was listed
    case EACCES:
    case EPERM: return E_ACCESSDENIED;
    case ENOMEM: return E_OUTOFMEMORY;
    // Other errors, EBUSY among them, become kV4l2DeviceNotFunctioning.
    default: return HResultFromV4l2Error(error);
  }
}

// The number of a node named video<N>, or -1 for any other name.
int NodeNumber(const std::string& name) {
  constexpr std::string_view kPrefix = "video";
  // A bare "video" has to be refused here, because all_of below is true for an empty string.
  if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) return -1;
  const std::string digits = name.substr(kPrefix.size());
  // At most six digits keeps atoi within int: video999999 is accepted, video1000000 gives -1.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) || digits.size() > 6)
    return -1;
  return std::atoi(digits.c_str());
}

// The video nodes in number order (video2 before video10), as the kernel made them.
std::vector<std::string> VideoNodes(const std::string& root) {
  std::vector<std::pair<int, std::string>> nodes;
  std::error_code ec;
  // The error_code forms do not throw: a missing folder gives an empty list, and an error midway
  // ends the walk with the nodes found so far.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const int number = NodeNumber(it->path().filename().string());
    if (number >= 0) nodes.emplace_back(number, it->path().string());
  }
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> paths;
  for (auto& node : nodes) paths.push_back(std::move(node.second));
  return paths;
}

HRESULT BindNode(const std::string& node, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  int error = 0;
  std::shared_ptr<IV4l2Device> device = OpenNode(CurrentSource(), node, &error);
  if (!device) return HResultFromOpenError(error);
  return CV4l2CaptureFilter::Create(std::move(device), riid, ppv);
}

const int kProviderToken = RegisterDeviceCategoryProvider(CLSID_VideoInputDeviceCategory, &ListV4l2Cameras);
}  // namespace

void SetV4l2DeviceSource(std::string root, V4l2DeviceOpener opener) {
  std::lock_guard guard(g_sourceLock);
  // Both parts change under one lock, so no reader can pair a new root with an old opener.
  Source() = {std::move(root), std::move(opener)};
}

void ResetV4l2DeviceSource() { SetV4l2DeviceSource("/dev", {}); }

std::vector<DeviceEntry> ListV4l2Cameras() {
  const DeviceSource source = CurrentSource();
  const fs::path v4l = fs::path(source.root) / "v4l";
  std::vector<DeviceEntry> entries;
  for (const std::string& node : VideoNodes(source.root)) {
    int error = 0;
    std::shared_ptr<IV4l2Device> device = OpenNode(source, node, &error);
    DeviceEntry entry;
    // Metadata nodes and outputs are no cameras; a node that cannot be opened is left out too.
    if (!device || !V4l2CaptureCardName(*device, &entry.friendlyName)) continue;
    entry.devicePath = StableV4l2Path(node, (v4l / "by-id").string(), (v4l / "by-path").string());
    // The lambda keeps a copy of the path, not the device, whose reference here is dropped at the
    // end of this pass.
    entry.bind = [node](REFIID riid, void** ppv) { return BindNode(node, riid, ppv); };
    entries.push_back(std::move(entry));
  }
  return entries;
}
