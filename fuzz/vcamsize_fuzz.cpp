// The virtual camera client's size texts ("640x480", "320x180,640x480", "0x41"), and the text of every mask
// they parse to.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "outside/vcam/VcamSizeText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto row = ParseFrameSize(text)) FrameSizeText(*row);
  if (const auto mask = ParseSizeMask(text)) FormatSizeMask(*mask);
  return 0;
}
