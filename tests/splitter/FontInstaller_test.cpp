/*
 * Tests the font installer first with fake font calls, to see the order of its removals, and then
 * with the real ones, where fontconfig's application font set and the files on disk show what is
 * installed. An installer takes its fonts back in its destructor, so the tests use inner blocks
 * and reset() to choose that moment.
 */
#include "splitter/FontInstaller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "ApplicationFontQuery.h"
#include "FakeFontCalls.h"
#include "platform/base/KnownFolders.h"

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

// Two files' fonts in the process at once: each is found by its family name while its installer lives, in a
// private folder of the process; taking one back leaves the other usable; the last one takes the folder along.
TEST(ApplicationFontsTest, InstalledFontsAreFoundByNameUntilTheirInstallerGoes) {
  const std::vector<std::uint8_t> sans = DejaVuFont("DejaVuSans.ttf"), serif = DejaVuFont("DejaVuSerif.ttf");
  ASSERT_FALSE(sans.empty()) << "fonts-dejavu-core is not installed";
  ASSERT_FALSE(serif.empty()) << "fonts-dejavu-core is not installed";
  // Fontconfig's application set is shared by the whole process, so the test first makes sure that
  // no earlier test left this family in it.
  ASSERT_TRUE(ApplicationFontFiles("DejaVu Sans").empty());
  std::string sansFile, serifFile, folder;
  {
    CFontInstaller first;
    ASSERT_TRUE(first.InstallFont(sans.data(), static_cast<UINT>(sans.size())));
    // On the heap, so that it can go before the first installer does.
    auto second = std::make_unique<CFontInstaller>();
    ASSERT_TRUE(second->InstallFont(serif.data(), static_cast<UINT>(serif.size())));

    const auto sansFiles = ApplicationFontFiles("DejaVu Sans"), serifFiles = ApplicationFontFiles("DejaVu Serif");
    ASSERT_EQ(sansFiles.size(), 1u);
    ASSERT_EQ(serifFiles.size(), 1u);
    sansFile = sansFiles[0];
    serifFile = serifFiles[0];
    folder = std::filesystem::path(sansFile).parent_path().string();
    EXPECT_EQ(std::filesystem::path(folder).parent_path().string(), GetRuntimeFolder(false));
    // rfind with position 0 finds the text only at the very start, which makes this a test for a
    // prefix.
    EXPECT_NE(sansFile.rfind(kDejaVuFolder, 0), 0u);  // a copy of the data, not the package's file
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the folder's place would fail the
    // directory check.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner may list, enter or change the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());

    second.reset();
    EXPECT_TRUE(ApplicationFontFiles("DejaVu Serif").empty());
    EXPECT_FALSE(std::filesystem::exists(serifFile));
    // The first installer still has its font, so the folder they share has to stay.
    EXPECT_EQ(ApplicationFontFiles("DejaVu Sans"), sansFiles);
  }
  EXPECT_TRUE(ApplicationFontFiles("DejaVu Sans").empty());
  EXPECT_FALSE(std::filesystem::exists(sansFile));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(ApplicationFontsTest, DataThatHoldsNoFontIsRefusedAndLeavesNothingBehind) {
  // The set is null as long as the process has added no application font, which counts as 0.
  const FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication);
  const int before = set ? set->nfont : 0;
  CFontInstaller installer;
  // The data starts with a zero byte, so its length of 8 is given and not taken from the string.
  EXPECT_FALSE(installer.InstallFont("\0\1\0\0font", 8));
  EXPECT_FALSE(installer.InstallFont(nullptr, 0));
  // Asked for again, since the failed attempts may have created the set.
  set = FcConfigGetFonts(nullptr, FcSetApplication);
  EXPECT_EQ(set ? set->nfont : 0, before);
  std::error_code ec;
  // With the error code, a runtime folder that does not exist gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(GetRuntimeFolder(false), ec))
    EXPECT_EQ(entry.path().filename().string().rfind("ornvis-fonts-", 0), std::string::npos) << entry.path();
}

}  // namespace
