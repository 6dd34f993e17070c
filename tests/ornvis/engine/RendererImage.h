#pragma once
// The windowless renderer's newest picture, as a capture graph's preview shows it: the header, then 32-bit
// bottom-up rows. Empty before the first picture.
#include <cstring>
#include <vector>

#include "platform/com/TaskMemory.h"
#include "platform/dshow/filters/VmrInterfaces.h"

inline std::vector<BYTE> ReadRendererImage(IVMRWindowlessControl9* control, BITMAPINFOHEADER* header) {
  BYTE* dib = nullptr;
  if (control == nullptr || FAILED(control->GetCurrentImage(&dib)) || dib == nullptr) return {};
  std::memcpy(header, dib, sizeof *header);
  std::vector<BYTE> pixels(dib + sizeof *header,
                           dib + sizeof *header + static_cast<size_t>(header->biWidth) * header->biHeight * 4);
  CoTaskMemFree(dib);
  return pixels;
}
