// The roll-over size a run of the program may be given: only a positive whole number replaces the default.
#include "ornvis/ui/RollOverSize.h"

#include <gtest/gtest.h>


namespace {

TEST(RollOverSize, OnlyAPositiveWholeNumberOfBytesIsTaken) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"16384", 16384},
      {"1", 1},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"000", std::nullopt},
      {"-16384", std::nullopt},
      {"+16384", std::nullopt},
      {" 16384", std::nullopt},
      {"16384 ", std::nullopt},
      {"16k", std::nullopt},
      {"0x4000", std::nullopt},
      {"1e6", std::nullopt},
      {"16.5", std::nullopt},
      {"abc", std::nullopt},
      {"9223372036854775808", std::nullopt},  // one past the largest
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseRollOverBytes(c.text), c.want) << (c.text != nullptr ? c.text : "(unset)");
  }
}

}  // namespace
