#include "platform/dshow/filters/VideoPaint.h"

#include <mutex>

namespace {

struct PainterSlot {
  std::mutex lock;
  VideoPainter painter;
};

PainterSlot& Slot() {
  static PainterSlot slot;
  return slot;
}

}  // namespace

void InstallVideoPainter(VideoPainter painter) {
  PainterSlot& slot = Slot();
  std::lock_guard guard(slot.lock);
  slot.painter = std::move(painter);
}

bool PaintVideoPicture(HWND hwnd, const VideoPicture& picture, POINT at) {
  VideoPainter painter;
  {
    // A copy, so the painter runs without the lock and may itself install or remove painters.
    PainterSlot& slot = Slot();
    std::lock_guard guard(slot.lock);
    painter = slot.painter;
  }
  if (!painter) return false;
  painter(hwnd, picture, at);
  return true;
}
