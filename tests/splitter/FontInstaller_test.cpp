#include "splitter/FontInstaller.h"

#include <gtest/gtest.h>

#include "FakeFontCalls.h"

namespace {

using FontInstallerTest = FakeFontTest;

TEST_F(FontInstallerTest, FontsAreRemovedInInstallationOrder) {
  {
    CFontInstaller installer(FakeAdd, FakeRemove);
    EXPECT_TRUE(installer.InstallFont("one", 3));
    EXPECT_TRUE(installer.InstallFont("two", 3));
    m_log.refuse = true;
    EXPECT_FALSE(installer.InstallFont("three", 5));  // refused: nothing kept
    EXPECT_TRUE(m_log.removed.empty());
  }
  ASSERT_EQ(m_log.removed.size(), 2u);
  EXPECT_EQ(m_log.removed[0], m_log.handles[0].get());
  EXPECT_EQ(m_log.removed[1], m_log.handles[1].get());
}

TEST_F(FontInstallerTest, WithoutPlatformFontCallsNothingIsInstalled) {
  CFontInstaller installer;
  EXPECT_FALSE(installer.InstallFont("font", 4));
}

}  // namespace
