// The caller's buffer is exactly the documented size: the address sanitizer catches one unit too far.
#include "support/DeviceNameBuffer.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/base/Unicode.h"
#include "support/Support.h"

namespace {
constexpr std::size_t kCapacity = ORN_DEF_AUDIO_DEVICE_NAME_CAPACITY;

std::u16string Copied(const std::string& name) {
  auto buffer = std::make_unique<char16_t[]>(kCapacity);
  CopyCappedDeviceName(name, buffer.get());
  return buffer.get();
}

TEST(DeviceNameBuffer, ANameThatDoesNotFitIsCutAtTheCapacity) {
  const std::string fits(kCapacity - 1, 'a');
  EXPECT_EQ(Utf16ToUtf8(Copied(fits)), fits);
  EXPECT_EQ(Utf16ToUtf8(Copied(fits + "b")), fits);
  EXPECT_EQ(Utf16ToUtf8(Copied(std::string(4000, 'c'))), std::string(kCapacity - 1, 'c'));
  EXPECT_EQ(Copied(""), u"");
}

TEST(DeviceNameBuffer, ACharacterOutsideTheBasicPlaneIsNeverHalved) {
  // 258 units and then a pair that would need units 259 and 260: the pair goes whole.
  const std::string name = std::string(kCapacity - 2, 'a') + "\xF0\x9F\x8E\xA5";
  EXPECT_EQ(Utf16ToUtf8(Copied(name)), std::string(kCapacity - 2, 'a'));
  // One unit less before it, and the pair fits.
  const std::string fitting = std::string(kCapacity - 3, 'a') + "\xF0\x9F\x8E\xA5";
  EXPECT_EQ(Utf16ToUtf8(Copied(fitting)), fitting);
}
}  // namespace
