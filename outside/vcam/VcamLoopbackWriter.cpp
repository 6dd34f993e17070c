/*
 * Finds a video output node by its card label and feeds it the virtual camera's pictures as YUY2.
 * Start settles size and format on an open node before it constructs the writer, because the
 * constructor starts the thread that writes at once. That thread fills and writes one picture per
 * period until the destructor sets m_stop or a write fails for good.
 */
#include "outside/vcam/VcamLoopbackWriter.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "outside/vcam/VcamBridgeFeed.h"
#include "outside/vcam/VcamLayout.h"
#include "outside/vcam/VirtualCameraDevice.h"
#include "platform/devices/V4l2Device.h"

namespace fs = std::filesystem;

namespace {
constexpr int kDefaultRow = VcamRowOf(1280, 720);

std::shared_ptr<IV4l2Device> OpenNode(const std::string& path, const V4l2DeviceOpener& opener) {
  int error = 0;
  if (opener) return opener(path, &error);
  auto file = std::make_shared<CV4l2DeviceFile>();
  return file->Open(path) ? file : nullptr;
}

// The nodes video<N> of the folder, by number, so that video2 comes before video10.
std::vector<std::pair<int, std::string>> VideoNodes(const std::string& root) {
  std::vector<std::pair<int, std::string>> nodes;
  std::error_code ec;
  // With the error code, a missing or unreadable folder ends the loop and gives a short or empty
  // list instead of an exception.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A bare "video" must go here: the digit check below is true for an empty rest, and stoi would
    // then throw.
    if (name.rfind("video", 0) != 0 || name.size() == 5) continue;
    if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    nodes.emplace_back(std::stoi(name.substr(5)), it->path().string());
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

bool TakesOutput(IV4l2Device& node, const std::string& label) {
  v4l2_capability cap{};
  if (node.Ioctl(VIDIOC_QUERYCAP, &cap) != 0) return false;
  // capabilities describes the whole device, device_caps this node alone, and the latter is valid
  // only when the flag is set.
  const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
  // The field has 32 bytes, so a label of 40 bytes is compared by its first 31.
  const char* card = reinterpret_cast<const char*>(cap.card);
  // The driver need not end the card with a zero; a label longer than the field is cut the same way.
  return (caps & V4L2_CAP_VIDEO_OUTPUT) != 0 &&
         std::string(card, strnlen(card, sizeof cap.card)) == label.substr(0, sizeof cap.card - 1);
}

// Does not check row; Start brings it into the table's range first.
VcamPictureLayout LayoutOf(int row) {
  return {VcamPixelFormat::YUY2, StandardFrameSizes[row].width, StandardFrameSizes[row].height};
}

// The row of the size the node's output is set to, or -1.
int CurrentRow(IV4l2Device& node) {
  // The type must be set before the call, as it selects which format is read. A size outside the
  // table gives -1 just as a failed call does, so Start falls back to its default for both.
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  if (node.Ioctl(VIDIOC_G_FMT, &fmt) != 0) return -1;
  return VcamRowOf(static_cast<int>(fmt.fmt.pix.width), static_cast<int>(fmt.fmt.pix.height));
}

bool SetFormat(IV4l2Device& node, const VcamPictureLayout& layout, std::string* error) {
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  fmt.fmt.pix.width = static_cast<std::uint32_t>(layout.width);
  fmt.fmt.pix.height = static_cast<std::uint32_t>(layout.height);
  fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  fmt.fmt.pix.bytesperline = static_cast<std::uint32_t>(layout.Stride());
  fmt.fmt.pix.sizeimage = static_cast<std::uint32_t>(layout.FrameBytes());
  fmt.fmt.pix.colorspace = V4L2_COLORSPACE_SMPTE170M;  // BT.601, what VcamPictureFormat.h sends
  if (node.Ioctl(VIDIOC_S_FMT, &fmt) != 0) {
    *error = std::string("the loopback device refuses the format: ") + std::strerror(errno);
    return false;
  }
  // A driver answers with what it will do; anything but the size and layout asked for would garble the
  // picture, so it is refused here rather than written.
  const v4l2_pix_format& got = fmt.fmt.pix;
  // VIDIOC_S_FMT has overwritten fmt with the driver's choice. A row length of 0 is accepted as no
  // statement; for a width of 1280 anything else but 2560 is refused.
  if (got.width != static_cast<std::uint32_t>(layout.width) ||
      got.height != static_cast<std::uint32_t>(layout.height) || got.pixelformat != V4L2_PIX_FMT_YUYV || (got.bytesperline != 0 && got.bytesperline != layout.Stride())) {
    *error = "the loopback device offers " + std::to_string(got.width) + "x" + std::to_string(got.height) +
             " (rows of " + std::to_string(got.bytesperline) + " bytes) instead of " + std::to_string(layout.width) +
             "x" + std::to_string(layout.height) + " YUY2";
    return false;
  }
  return true;
}
}  // namespace

// The lowest-numbered match wins. Nodes that do not open are passed over, and an empty path means
// none matched.
std::string FindV4l2Loopback(const std::string& label, const std::string& root, const V4l2DeviceOpener& opener) {
  for (const auto& [number, path] : VideoNodes(root)) {
    auto node = OpenNode(path, opener);
    if (node && TakesOutput(*node, label)) return path;
  }
  return {};
}

std::unique_ptr<CVcamLoopbackWriter> CVcamLoopbackWriter::Start(std::shared_ptr<IV4l2Device> node,
                                                                std::shared_ptr<CVirtualCameraDevice> device, int row,
                                                                std::string* error,
                                                                std::shared_ptr<CVcamSizeClaims> claims) {
  if (!node || !device) {
    *error = "no loopback device";
    return nullptr;
  }
  // A negative row means "the size the node is set to"; if that is no standard size, 1280x720 is
  // used. The upper bound is checked after this, so LayoutOf gets a valid index.
  if (row < 0) row = CurrentRow(*node);
  if (row < 0) row = kDefaultRow;
  if (row >= kStandardFrameSizeCount) {
    *error = "not a standard frame size";
    return nullptr;
  }
  if (!SetFormat(*node, LayoutOf(row), error)) return nullptr;
  return std::unique_ptr<CVcamLoopbackWriter>(
      new CVcamLoopbackWriter(std::move(node), std::move(device), row, std::move(claims)));
}

// Members are initialised in the order the class declares them, so m_thread has to be declared
// after everything Run uses.
CVcamLoopbackWriter::CVcamLoopbackWriter(std::shared_ptr<IV4l2Device> node,
                                         std::shared_ptr<CVirtualCameraDevice> device, int row,
                                         std::shared_ptr<CVcamSizeClaims> claims)
    : m_node(std::move(node)),
      m_device(std::move(device)),
      m_claims(std::move(claims)),
      m_row(row),
      m_thread([this] { Run(); }) {}

CVcamLoopbackWriter::~CVcamLoopbackWriter() {
  // The flag has to come before the join, or the thread would not leave its loop. The join waits
  // out a write or sleep in progress, and Run uses no member after it.
  m_stop.store(true);
  if (m_thread.joinable()) m_thread.join();
}

void CVcamLoopbackWriter::Run() {
  using Clock = std::chrono::steady_clock;
  CVcamBridgeFeed feed(m_device, m_claims);
  feed.SetRaisesRunRequest(false);
  const VcamPictureLayout layout = LayoutOf(m_row);
  feed.Start(layout, Clock::now());  // the size's bit, held until the writer ends
  std::vector<unsigned char> picture(layout.FrameBytes());
  const auto period = std::chrono::nanoseconds(1000000000 / kFramesPerSecond);
  auto next = Clock::now();
  while (!m_stop.load()) {
    feed.Fill(picture.data(), picture.size(), Clock::now());
    const ssize_t written = m_node->Write(picture.data(), picture.size());
    // Only whole pictures count. A short write, EAGAIN or EINTR drops this picture, and the loop
    // goes on with the next at its time.
    if (written == static_cast<ssize_t>(picture.size())) {
      ++m_written;
    } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
      break;  // the node is gone: nobody can read the size any more
    }
    // A steady rate: after a stall the frames do not come faster to catch up.
    next = std::max(next + period, Clock::now());
    // With a period of 33 ms and next at 100, a write that ends at 180 makes next 180 and not 133,
    // so the sleep returns at once and the frame after that is due at 213.
    std::this_thread::sleep_until(next);
  }
  // Reached after a stop and after a failed write alike. In the second case the object still
  // exists with m_running false, and the destructor still joins the finished thread.
  feed.Stop();
  m_running.store(false);
}
