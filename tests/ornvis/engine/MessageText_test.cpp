#include "ornvis/engine/MessageText.h"

#include <gtest/gtest.h>

namespace {
struct FormatCase {
  const char* format;
  std::vector<MessageArg> args;
  const char* expected;
};

TEST(MessageText, FillsConversionsInOrderAndKeepsWhatItCannotFill) {
  const FormatCase cases[] = {
      // Result codes print as their 32 bits, whatever their sign.
      {"err 0x%X", {static_cast<long long>(static_cast<int>(0x80004005))}, "err 0x80004005"},
      {"error 0x%x", {0x8007001FLL}, "error 0x8007001f"},
      {"SetFormat(&pmt) error  0x%x %dx%d", {0x80070057LL, 640LL, -480LL}, "SetFormat(&pmt) error  0x80070057 640x-480"},
      {"ad size %ix%i", {468LL, 60LL}, "ad size 468x60"},
      {"FilterGraph %08x pid %08x", {0xABCLL, 0x1234LL}, "FilterGraph 00000abc pid 00001234"},
      {"LoadLibrary(%s) error 0x%x", {std::string("Feed%sgate%d.ax"), 0x7ELL}, "LoadLibrary(Feed%sgate%d.ax) error 0x7e"},
      // Fewer arguments than conversions, a wrong kind, "%%" and a lone '%' at the end.
      {"a %d b %d", {1LL}, "a 1 b %d"},
      {"text %s", {5LL}, "text %s"},
      {"100%% of %d%", {3LL}, "100% of 3%"},
      {"Stop graph", {}, "Stop graph"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatMessageText(c.format, c.args), c.expected) << c.format;
  }
}
}  // namespace
