// Memory device contexts and DIB sections: handle tables guarded by one lock, as any thread may make and
// read them (the UI thread makes the banner, the renderer copies it on the caller's thread).
#include "platform/dshow/core/DeviceContext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct DibSection {
  LONG width = 0;
  LONG height = 0;        // rows
  int bytesPerPixel = 3;
  bool bottomUp = true;   // storage holds the bottom row first
  std::size_t stride = 0;  // bytes per stored row, a multiple of 4
  std::unique_ptr<BYTE[]> bits;
  // Raised and lowered by SelectObject and lowered by DeleteDC; DeleteObject refuses while it is
  // above 0.
  int selections = 0;     // device contexts holding it

  // Maps a row counted from the top to its place in storage; topRow must lie in 0 to height - 1.
  // With height 4 and bottomUp, top row 0 is stored row 3 and row 3 is stored row 0.
  BYTE* StoredRow(LONG topRow) const {
    const LONG stored = bottomUp ? height - 1 - topRow : topRow;
    return bits.get() + static_cast<std::size_t>(stored) * stride;
  }
};

struct MemoryDc {
  std::uintptr_t selected = 0;  // a bitmap key, 0 for none
};

struct GdiTable {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, MemoryDc> dcs;
  std::unordered_map<std::uintptr_t, DibSection> bitmaps;
  // Contexts and bitmaps draw from this one counter, so a handle of one kind is not found in the
  // other's table. Starting at 1 keeps 0 free for the null handle and for "nothing selected".
  std::uintptr_t next = 1;  // never reused, so a stale handle finds nothing
};

GdiTable& Table() {
  static GdiTable table;
  return table;
}

std::uintptr_t Key(const void* h) { return reinterpret_cast<std::uintptr_t>(h); }

// The most a bitmap may hold; larger requests are refused instead of exhausting memory.
constexpr std::int64_t kMaxBitmapBytes = std::int64_t{1} << 30;

}  // namespace

HDC CreateCompatibleDC(HDC) {
  GdiTable& t = Table();
  std::lock_guard guard(t.lock);
  const std::uintptr_t key = t.next++;
  t.dcs[key] = MemoryDc{};
  return reinterpret_cast<HDC>(key);
}

BOOL DeleteDC(HDC hdc) {
  GdiTable& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.dcs.find(Key(hdc));
  if (it == t.dcs.end()) return FALSE;
  // With nothing selected this looks up key 0, which no bitmap has, so no count is touched.
  auto selected = t.bitmaps.find(it->second.selected);
  if (selected != t.bitmaps.end()) --selected->second.selections;
  t.dcs.erase(it);
  return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE, DWORD) {
  if (ppvBits != nullptr) *ppvBits = nullptr;
  if (pbmi == nullptr || usage != DIB_RGB_COLORS) return nullptr;
  const BITMAPINFOHEADER& h = pbmi->bmiHeader;
  if (h.biCompression != BI_RGB || (h.biBitCount != 24 && h.biBitCount != 32)) return nullptr;
  // A negative height means top-down rows. It is widened before the negation because the smallest
  // LONG has no positive counterpart in 32 bits.
  const std::int64_t rows = h.biHeight < 0 ? -std::int64_t{h.biHeight} : h.biHeight;
  if (h.biWidth <= 0 || rows <= 0) return nullptr;
  const int bytesPerPixel = h.biBitCount / 8;
  // Rounds the row up to a multiple of 4: 5 pixels of 3 bytes are 15, (15 + 3) / 4 is 4, giving a
  // stride of 16.
  const std::int64_t stride = (std::int64_t{h.biWidth} * bytesPerPixel + 3) / 4 * 4;
  if (stride * rows > kMaxBitmapBytes) return nullptr;

  DibSection dib;
  dib.width = h.biWidth;
  dib.height = static_cast<LONG>(rows);
  dib.bytesPerPixel = bytesPerPixel;
  dib.bottomUp = h.biHeight > 0;
  dib.stride = static_cast<std::size_t>(stride);
  dib.bits.reset(new (std::nothrow) BYTE[static_cast<std::size_t>(stride * rows)]());
  if (!dib.bits) return nullptr;
  // Moving dib into the table hands over the block without relocating it, so this pointer stays
  // good until DeleteObject erases the entry.
  if (ppvBits != nullptr) *ppvBits = dib.bits.get();

  GdiTable& t = Table();
  std::lock_guard guard(t.lock);
  const std::uintptr_t key = t.next++;
  t.bitmaps.emplace(key, std::move(dib));
  return reinterpret_cast<HBITMAP>(key);
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  GdiTable& t = Table();
  std::lock_guard guard(t.lock);
  auto dc = t.dcs.find(Key(hdc));
  if (dc == t.dcs.end()) return nullptr;
  auto incoming = t.bitmaps.find(Key(h));
  // A null h passes and clears the selection; any other handle must name a live bitmap. The check
  // comes before the counts change, so a refused call leaves the old selection in place.
  if (h != nullptr && incoming == t.bitmaps.end()) return nullptr;
  const std::uintptr_t previous = dc->second.selected;
  auto outgoing = t.bitmaps.find(previous);
  // Lowering one count and raising the other balances out when the same bitmap is selected again.
  if (outgoing != t.bitmaps.end()) --outgoing->second.selections;
  if (incoming != t.bitmaps.end()) ++incoming->second.selections;
  dc->second.selected = Key(h);
  return reinterpret_cast<HGDIOBJ>(previous);
}

BOOL DeleteObject(HGDIOBJ h) {
  GdiTable& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.bitmaps.find(Key(h));
  if (it == t.bitmaps.end() || it->second.selections > 0) return FALSE;
  t.bitmaps.erase(it);
  return TRUE;
}

LONG SetBitmapBits(HBITMAP hbm, DWORD cb, const void* pvBits) {
  if (pvBits == nullptr) return 0;
  GdiTable& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.bitmaps.find(Key(hbm));
  if (it == t.bitmaps.end()) return 0;
  const DibSection& dib = it->second;
  // Source rows are packed while stored rows are stride apart: at 5 pixels of 3 bytes, src
  // advances 15 bytes per row and storage 16. The padding is never written.
  const std::size_t rowBytes = static_cast<std::size_t>(dib.width) * dib.bytesPerPixel;
  const auto* src = static_cast<const BYTE*>(pvBits);
  std::size_t copied = 0;
  for (LONG row = 0; row < dib.height && copied < cb; ++row) {
    // The last piece may be part of a row: with 15-byte rows and cb 20, the loop copies 15 and
    // then 5 bytes. Bytes beyond the last row are ignored.
    const std::size_t n = std::min<std::size_t>(rowBytes, cb - copied);
    std::memcpy(dib.StoredRow(row), src + copied, n);
    copied += n;
  }
  return static_cast<LONG>(copied);
}

// Copies under the table lock, so the bitmap cannot be deleted midway and the caller's rows do not
// depend on it afterwards. The outputs are left untouched when it returns false.
bool CopySelectedBitmap(HDC hdc, std::vector<BYTE>* bgrRows, LONG* width, LONG* height) {
  if (bgrRows == nullptr || width == nullptr || height == nullptr) return false;
  GdiTable& t = Table();
  std::lock_guard guard(t.lock);
  auto dc = t.dcs.find(Key(hdc));
  if (dc == t.dcs.end()) return false;
  auto it = t.bitmaps.find(dc->second.selected);
  if (it == t.bitmaps.end()) return false;
  const DibSection& dib = it->second;
  bgrRows->resize(static_cast<std::size_t>(dib.width) * dib.height * 3);
  BYTE* out = bgrRows->data();
  for (LONG row = 0; row < dib.height; ++row) {
    const BYTE* in = dib.StoredRow(row);
    // The input steps by the bitmap's own pixel size and the output by 3, which drops the fourth
    // byte of 32-bit pixels.
    for (LONG x = 0; x < dib.width; ++x, in += dib.bytesPerPixel, out += 3) std::memcpy(out, in, 3);
  }
  *width = dib.width;
  *height = dib.height;
  return true;
}
