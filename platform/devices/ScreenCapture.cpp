#include "platform/devices/ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "platform/devices/XErrorTrap.h"

namespace {
// An area's width and height in 64 bits: rectangles come from callers and may be huge or inverted.
long long Width(const RECT& r) { return static_cast<long long>(r.right) - r.left; }
long long Height(const RECT& r) { return static_cast<long long>(r.bottom) - r.top; }

// The channel value of a pixel under a colour mask, scaled to 8 bits.
BYTE Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<BYTE>((((pixel & mask) >> shift) * 255 + max / 2) / max);
}

bool IsBgrx32(const XImage* image) {
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
         image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
}

// One image row into one picture row of B, G, R, 0 pixels.
void CopyRow(XImage* image, int y, int width, BYTE* out) {
  if (IsBgrx32(image)) {
    const BYTE* in = reinterpret_cast<const BYTE*>(image->data) + static_cast<size_t>(y) * image->bytes_per_line;
    for (int x = 0; x < width; ++x, in += 4, out += 4) out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 0;
    return;
  }
  // Other visuals (16-bit, other byte orders) are rare; the slow general path serves them.
  for (int x = 0; x < width; ++x, out += 4) {
    const unsigned long pixel = XGetPixel(image, x, y);
    out[0] = Channel(pixel, image->blue_mask);
    out[1] = Channel(pixel, image->green_mask);
    out[2] = Channel(pixel, image->red_mask);
    out[3] = 0;
  }
}
}  // namespace

CScreenCapture::~CScreenCapture() {
  if (m_display == nullptr) return;
  DetachSharedMemory();
  CXErrorTrap::CloseDisplay(m_display);
}

bool CScreenCapture::AttachSharedMemory() {
  if (!XShmQueryExtension(m_display)) return false;
  const int screen = DefaultScreen(m_display);
  // Room for the whole screen at four bytes a pixel, the widest layout a 24- or 32-bit visual has.
  const size_t bytes = static_cast<size_t>(m_screen.cx) * static_cast<size_t>(m_screen.cy) * 4;
  if (DefaultDepth(m_display, screen) < 24 || bytes == 0) return false;
  m_shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (m_shmId < 0) return false;
  void* addr = shmat(m_shmId, nullptr, 0);
  // Marked for removal at once: the segment goes away with the last detach, even if this process dies.
  shmctl(m_shmId, IPC_RMID, nullptr);
  if (addr == reinterpret_cast<void*>(-1)) return false;
  m_shmAddr = static_cast<BYTE*>(addr);
  XShmSegmentInfo info{};
  info.shmid = m_shmId;
  info.shmaddr = reinterpret_cast<char*>(m_shmAddr);
  info.shmseg = XAllocID(m_display);
  CXErrorTrap trap(m_display);
  if (!XShmAttach(m_display, &info) || trap.Failed()) {
    DetachSharedMemory();
    return false;
  }
  m_shmSeg = info.shmseg;
  return true;
}

void CScreenCapture::DetachSharedMemory() {
  if (m_shmSeg != 0) {
    CXErrorTrap trap(m_display);
    XShmSegmentInfo info{};
    info.shmseg = m_shmSeg;
    info.shmid = m_shmId;
    info.shmaddr = reinterpret_cast<char*>(m_shmAddr);
    XShmDetach(m_display, &info);
    m_shmSeg = 0;
  }
  if (m_shmAddr != nullptr) shmdt(m_shmAddr);
  m_shmAddr = nullptr;
  m_shmId = -1;
}

XImage* CScreenCapture::GetShmImage(const RECT& visible) {
  if (m_shmSeg == 0) return nullptr;
  const int screen = DefaultScreen(m_display);
  XShmSegmentInfo info{};
  info.shmseg = m_shmSeg;
  info.shmid = m_shmId;
  info.shmaddr = reinterpret_cast<char*>(m_shmAddr);
  XImage* image = XShmCreateImage(m_display, DefaultVisual(m_display, screen),
                                  static_cast<unsigned>(DefaultDepth(m_display, screen)), ZPixmap, info.shmaddr,
                                  &info, static_cast<unsigned>(Width(visible)), static_cast<unsigned>(Height(visible)));
  if (image == nullptr) return nullptr;
  CXErrorTrap trap(m_display);
  if (!XShmGetImage(m_display, DefaultRootWindow(m_display), image, visible.left, visible.top, AllPlanes) ||
      trap.Failed()) {
    image->data = nullptr;  // the segment is ours, not the image's
    XDestroyImage(image);
    return nullptr;
  }
  return image;
}

namespace {
SIZE DefaultScreenSize(Display* display) {
  const int screen = DefaultScreen(display);
  return SIZE{DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

Display* OpenNamedDisplay(const char* displayName) {
  return XOpenDisplay(displayName != nullptr && *displayName != '\0' ? displayName : nullptr);
}
}  // namespace

SIZE GetPrimaryScreenSize(const char* displayName) {
  Display* display = OpenNamedDisplay(displayName);
  if (display == nullptr) return SIZE{0, 0};
  const SIZE size = DefaultScreenSize(display);
  CXErrorTrap::CloseDisplay(display);
  return size;
}

bool CScreenCapture::Open(const char* displayName) {
  if (m_display != nullptr) return true;
  m_display = OpenNamedDisplay(displayName);
  if (m_display == nullptr) return false;
  CXErrorTrap::SurviveConnectionLoss(m_display);
  m_screen = DefaultScreenSize(m_display);
  AttachSharedMemory();  // without it every frame comes over the socket: slower, same picture
  return true;
}

bool CScreenCapture::CaptureScreen(BYTE* dst, size_t dstBytes) {
  return Capture(RECT{0, 0, m_screen.cx, m_screen.cy}, dst, dstBytes);
}

bool CScreenCapture::Capture(const RECT& area, BYTE* dst, size_t dstBytes) {
  const long long width = Width(area);
  const long long height = Height(area);
  if (dst == nullptr || width <= 0 || height <= 0) return false;
  const long long frameBytes = width * height * 4;
  if (static_cast<unsigned long long>(frameBytes) > dstBytes) return false;
  std::memset(dst, 0, static_cast<size_t>(frameBytes));  // black wherever the screen does not reach
  if (m_display == nullptr) return false;
  const RECT visible{std::max(area.left, LONG{0}), std::max(area.top, LONG{0}), std::min(area.right, m_screen.cx),
                     std::min(area.bottom, m_screen.cy)};
  if (Width(visible) <= 0 || Height(visible) <= 0) return true;  // all outside: a black picture is the answer
  return CopyVisible(area, visible, dst);
}

bool CScreenCapture::CopyVisible(const RECT& area, const RECT& visible, BYTE* dst) {
  const int width = static_cast<int>(Width(visible));
  const int height = static_cast<int>(Height(visible));
  XImage* image = GetShmImage(visible);
  const bool shared = image != nullptr;
  if (!shared) {
    CXErrorTrap trap(m_display);
    image = XGetImage(m_display, DefaultRootWindow(m_display), visible.left, visible.top,
                      static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr || trap.Failed()) {
      if (image != nullptr) XDestroyImage(image);
      return false;
    }
  }
  const size_t stride = static_cast<size_t>(Width(area)) * 4;
  const long long areaHeight = Height(area);
  for (int y = 0; y < height; ++y) {
    // Screen row (visible.top + y) is row (it - area.top) of the picture, counted from the top; the picture
    // is stored bottom row first.
    const long long pictureRow = visible.top + y - area.top;
    BYTE* out = dst + static_cast<size_t>(areaHeight - 1 - pictureRow) * stride +
                static_cast<size_t>(visible.left - area.left) * 4;
    CopyRow(image, y, width, out);
  }
  if (shared) image->data = nullptr;  // the segment is ours, not the image's
  XDestroyImage(image);
  return true;
}
