/*
 * Cuts a laced block into pointers into the caller's buffer; nothing is copied, so the packets are
 * valid only while that buffer lives.
 */
#include "splitter/XiphLacing.h"

bool SplitXiphLacing(const BYTE* pData, std::size_t size, std::vector<XiphPacket>* packets) {
  packets->clear();
  if (pData == nullptr || size < 1) return false;
  const std::size_t count = static_cast<std::size_t>(pData[0]) + 1;
  std::vector<std::size_t> sizes;
  std::size_t pos = 1, total = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    std::size_t length = 0;
    for (;;) {
      if (pos >= size) return false;
      const BYTE b = pData[pos++];
      // The bytes 255, 10 give 265; a length of exactly 255 is written as 255, 0.
      length += b;
      if (b != 255) break;
    }
    sizes.push_back(length);
    total += length;
    if (total > size) return false;
  }
  if (pos + total > size) return false;
  sizes.push_back(size - pos - total);
  for (std::size_t length : sizes) {
    packets->push_back({pData + pos, length});
    pos += length;
  }
  return true;
}
