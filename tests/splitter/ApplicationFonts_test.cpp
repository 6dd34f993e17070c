// The splitter's fonts in fontconfig's application set beside fonts others in the process added, and while
// another thread matches fonts as a subtitle renderer does.
#include "splitter/ApplicationFonts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ApplicationFontQuery.h"
#include "tests/support/Overlap.h"

namespace {

// Fonts another part of the process put into the application set, taken out again when the case ends.
class CForeignApplicationFont {
 public:
  explicit CForeignApplicationFont(const std::string& file) {
    added = FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str())) == FcTrue;
  }
  ~CForeignApplicationFont() { FcConfigAppFontClear(nullptr); }
  CForeignApplicationFont(const CForeignApplicationFont&) = delete;
  CForeignApplicationFont& operator=(const CForeignApplicationFont&) = delete;
  bool added = false;
};

// How many application fonts of that family the configuration lists, read as a renderer's thread reads it:
// with a reference of its own on the configuration, which fontconfig keeps alive and whole until it is dropped.
int FamilyCountOnAnotherThread(const std::string& family) {
  FcConfig* config = FcConfigReference(nullptr);
  const FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
  int count = 0;
  for (int i = 0; set != nullptr && i < set->nfont; ++i) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch &&
        family == reinterpret_cast<const char*>(name)) {
      ++count;
    }
  }
  FcConfigDestroy(config);
  return count;
}

TEST(ApplicationFontsTest, TakingOurFontBackLeavesTheFontsOthersAdded) {
  const std::vector<std::uint8_t> sans = DejaVuFont("DejaVuSans.ttf");
  ASSERT_FALSE(sans.empty()) << "fonts-dejavu-core is not installed";
  const std::string mono = std::string(kDejaVuFolder) + "DejaVuSansMono.ttf";
  CForeignApplicationFont other(mono);
  ASSERT_TRUE(other.added);
  ASSERT_EQ(ApplicationFontFiles("DejaVu Sans Mono"), std::vector<std::string>{mono});

  DWORD fonts = 0;
  FontHandle ours = AddApplicationFont(const_cast<std::uint8_t*>(sans.data()), static_cast<DWORD>(sans.size()),
                                       nullptr, &fonts);
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(fonts, 1u);
  EXPECT_EQ(ApplicationFontFiles("DejaVu Sans").size(), 1u);
  EXPECT_EQ(ApplicationFontFiles("DejaVu Sans Mono"), std::vector<std::string>{mono});

  ASSERT_TRUE(RemoveApplicationFont(ours));
  EXPECT_TRUE(ApplicationFontFiles("DejaVu Sans").empty());
  EXPECT_EQ(ApplicationFontFiles("DejaVu Sans Mono"), std::vector<std::string>{mono});
  EXPECT_FALSE(RemoveApplicationFont(ours));
}

// A renderer's thread reads the application set while fonts of another file come and go: the font that
// stays installed is listed, once, in every configuration it reads, and no set is changed or freed under it.
TEST(ApplicationFontsTest, AThreadMatchingFontsAlwaysSeesAWholeSetWhileFontsComeAndGo) {
  const std::vector<std::uint8_t> sans = DejaVuFont("DejaVuSans.ttf"), serif = DejaVuFont("DejaVuSerif.ttf");
  ASSERT_FALSE(sans.empty()) << "fonts-dejavu-core is not installed";
  ASSERT_FALSE(serif.empty()) << "fonts-dejavu-core is not installed";
  DWORD fonts = 0;
  FontHandle kept = AddApplicationFont(const_cast<std::uint8_t*>(sans.data()), static_cast<DWORD>(sans.size()),
                                       nullptr, &fonts);
  ASSERT_NE(kept, nullptr);

  std::atomic<bool> changing{true};
  std::atomic<int> reads{0}, wrongReads{0};
  std::thread renderer([&] {
    while (changing) {
      if (FamilyCountOnAnotherThread("DejaVu Sans") != 1) ++wrongReads;
      ++reads;
    }
  });
  const COverlap overlap(40, 10);
  for (int round = 0; overlap.GoOn(round, reads); ++round) {
    FontHandle passing = AddApplicationFont(const_cast<std::uint8_t*>(serif.data()),
                                            static_cast<DWORD>(serif.size()), nullptr, &fonts);
    ASSERT_NE(passing, nullptr) << round;
    ASSERT_TRUE(RemoveApplicationFont(passing)) << round;
  }
  changing = false;
  renderer.join();
  EXPECT_GE(reads, overlap.WorkerRounds());
  EXPECT_EQ(wrongReads, 0) << "of " << reads << " reads";
  EXPECT_TRUE(RemoveApplicationFont(kept));
  EXPECT_TRUE(ApplicationFontFiles("DejaVu Sans").empty());
}

}  // namespace
