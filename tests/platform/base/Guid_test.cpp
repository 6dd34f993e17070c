/*
 * Checks that GUID text converts to the binary form and back, ignoring letter case on input, and
 * that malformed text gives no value.
 */
#include "platform/base/Guid.h"

#include <gtest/gtest.h>

TEST(Guid, TextFormRoundTripsInUpperCase) {
  constexpr GUID g = MakeGuid("508a9122-3b99-4d4e-8bb2-fef137c04e7f");
  EXPECT_EQ(GuidToString(g), "{508A9122-3B99-4D4E-8BB2-FEF137C04E7F}");
  auto parsed = GuidFromString("{508a9122-3B99-4D4E-8bb2-FEF137C04E7F}");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(IsEqualGUID(*parsed, g));
  EXPECT_EQ(g.Data4[0], 0x8B);
  EXPECT_EQ(g.Data4[7], 0x7F);
}

TEST(Guid, MalformedTextIsRefused) {
  // In turn: empty, without braces, one digit short, x for a dash, G as a digit.
  for (const char* text : {"", "508A9122-3B99-4D4E-8BB2-FEF137C04E7F", "{508A9122-3B99-4D4E-8BB2-FEF137C04E7}",
                           "{508A9122x3B99-4D4E-8BB2-FEF137C04E7F}", "{508A9122-3B99-4D4E-8BB2-FEF137C04E7G}"}) {
    EXPECT_FALSE(GuidFromString(text).has_value()) << text;
  }
}
