/*
 * Checks how a Windows version record becomes a small integer code, and what that code leads to: a
 * label or none, and the refusal text. Records reach ClassifyOsVersion either built by hand
 * through V or read from the ORNVIS_OS_VERSION variable by GetRunningOsVersion. The environment
 * and the loaded language outlive a single test, so the tests that depend on them set them first.
 */
#include "ornvis/ui/VersionGate.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ornvis/ui/Language.h"
#include "platform/base/OsVersion.h"

namespace {

// An omitted build or service pack counts as 0, so V(5, 2, 3790) is a record without a service
// pack.
OsVersionRecord V(DWORD major, DWORD minor, DWORD build = 0, WORD sp = 0) {
  OsVersionRecord v;
  v.dwMajorVersion = major;
  v.dwMinorVersion = minor;
  v.dwBuildNumber = build;
  v.wServicePackMajor = sp;
  return v;
}

TEST(OsVersionCode, EveryCodeFromItsVersions) {
  // The two rules part only at 5.1 with service pack 2: the installer gets 1, the main program 0.
  // A nonzero service pack also matters on 10.0, where build 10586 gives 5 without one and 10 with
  // one.
  struct Case {
    OsVersionRecord v;
    int installer;
    int program;
  } cases[] = {
      {V(0, 0), 0, 0},           {V(4, 10), 0, 0},          {V(5, 0, 2195, 4), 0, 0},
      {V(5, 1, 2600, 2), 1, 0},  {V(5, 1, 2600, 3), 1, 1},  {V(5, 2, 3790), 1, 1},
      {V(6, 0, 6002), 2, 2},     {V(6, 1, 7601), 3, 3},     {V(6, 2, 9200), 4, 4},
      {V(6, 3, 9600), 4, 4},     {V(10, 0, 10586), 5, 5},   {V(10, 0, 19041), 10, 10},
      {V(10, 0, 10586, 1), 10, 10}, {V(10, 1, 0), 10, 10},  {V(11, 0, 0), 10, 10},
      {V(7, 0, 0), 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v.dwMajorVersion << "." << c.v.dwMinorVersion << "." << c.v.dwBuildNumber
                                    << " SP" << c.v.wServicePackMajor);
    EXPECT_EQ(ClassifyOsVersion(c.v, OsVersionRule::Installer), c.installer);
    EXPECT_EQ(ClassifyOsVersion(c.v, OsVersionRule::MainProgram), c.program);
  }
}

TEST(OsVersionCode, Windows10BuildBoundaries) {
  struct Boundary {
    DWORD build;
    int code;
  } boundaries[] = {{14393, 6}, {15063, 7}, {16299, 8}, {17134, 9}, {17763, 10}};
  // Both sides of each threshold are tried, so an off-by-one comparison fails: build 14392 must
  // still give 5 and 14393 give 6.
  for (const Boundary& b : boundaries) {
    EXPECT_EQ(ClassifyOsVersion(V(10, 0, b.build - 1), OsVersionRule::Installer), b.code - 1) << b.build - 1;
    EXPECT_EQ(ClassifyOsVersion(V(10, 0, b.build), OsVersionRule::Installer), b.code) << b.build;
  }
}

TEST(OsVersionCode, RunningSystemIsSupportedUnlessTheEnvironmentNamesAnother) {
  unsetenv("ORNVIS_OS_VERSION");
  EXPECT_EQ(GetOSVersion(), 10);
  struct Case {
    const char* text;
    int program;
  } cases[] = {
      {"5.1.2600.2", 0}, {"5.1.2600.3", 1}, {"6.0.6002", 2}, {"6.1.7601", 3}, {"10.0.14393", 6},
      // Malformed values are ignored: the supported default stays.
      {"6.0", 10}, {"6.0.6002x", 10}, {"", 10}, {"a.b.c", 10}, {"6.0.1.70000", 10}, {"5.1.2600.2.1", 10},
  };
  // The variable has to be read anew on every call, or later rows would see the first row's
  // version. In "6.0.1.70000" the last number does not fit the 16-bit service pack field, so the
  // whole text is ignored.
  for (const Case& c : cases) {
    setenv("ORNVIS_OS_VERSION", c.text, 1);
    EXPECT_EQ(ClassifyOsVersion(GetRunningOsVersion(), OsVersionRule::MainProgram), c.program) << c.text;
  }
  // Keeps the last row's value from reaching later tests in the same process.
  unsetenv("ORNVIS_OS_VERSION");
}

TEST(VersionGate, SupportedCodesHaveTheirLabelsAndOlderOnesNone) {
  const char* expected[] = {nullptr,
                            nullptr,
                            nullptr,
                            "Win7",
                            "Win8",
                            "Win10",
                            "Win10_ANNIVERSARY_1607",
                            "Win10_CREATORS_1703",
                            "Win10_FALL_CREATORS_1709",
                            "WIN10_SPRING_CREATORS_1803",
                            "WIN10_ATUMN_1809"};
  // The code is the index into the table, so the loop's upper bound and the table's length must
  // change together.
  for (int code = 0; code <= 10; ++code) {
    const char* label = OsVersionLabel(code);
    if (expected[code] == nullptr) {
      EXPECT_EQ(label, nullptr) << code;
    } else {
      ASSERT_NE(label, nullptr) << code;
      EXPECT_STREQ(label, expected[code]);
    }
  }
  EXPECT_EQ(OsVersionLabel(-1), nullptr);
  EXPECT_EQ(OsVersionLabel(11), nullptr);
}

TEST(VersionGate, RefusalTextIsTranslatedWithTheVersionsOnTheNextLine) {
  ASSERT_EQ(LoadLanguage("English"), S_OK);
  EXPECT_EQ(UnsupportedOsMessage(), "Sorry, but Ornvis supports only the following Windows OS:\nWindows 7, 8, 8.1, 10.");
  // The message takes no argument and follows the language loaded last, so German stays loaded
  // after this test.
  ASSERT_EQ(LoadLanguage("Deutsch"), S_OK);
  EXPECT_EQ(UnsupportedOsMessage(), "Leider unterstützt Ornvis nur die folgenden Windows-Versionen:\nWindows 7, 8, 8.1, 10.");
}

}  // namespace
