/*
 * Converts a UTF-8 device name to UTF-16 and fits it into a fixed-size buffer.
 */
#include "support/DeviceNameBuffer.h"

#include <algorithm>
#include <string>

#include "platform/base/Unicode.h"
#include "support/Support.h"

void CopyCappedDeviceName(std::string_view utf8, char16_t* out) {
  const std::u16string text = Utf8ToUtf16(utf8);
  constexpr std::size_t kRoom = ORN_DEF_AUDIO_DEVICE_NAME_CAPACITY - 1;
  std::size_t count = std::min(text.size(), kRoom);
  // A high surrogate as the last kept unit has its partner beyond the cut, so it goes too.
  const bool cutsAPair = count < text.size() && count > 0 && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF;
  if (cutsAPair) --count;
  std::copy_n(text.begin(), count, out);
  out[count] = u'\0';
}
