/*
 * Checks that CArch keeps its settings record exactly through its binary file, and that damaged or
 * unwritable files leave usable settings behind. ArchTest gives each test a private config folder
 * and a fixed locale; the test then constructs a CArch, which makes the data folder and reads the
 * autorun value and language, and calls Load or Save on it. Expected bytes are built by hand from
 * small helpers, apart from the code under test. FileLayout lists the stored values in file order,
 * so a test can work out which of them end before a given byte. Two tests fork, so that limits or
 * lost rights stay in the child.
 */
#include "ornvis/engine/Arch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ornvis/engine/LocaleLanguage.h"
#include "platform/base/Unicode.h"
#include "platform/registry/Registry.h"

#include "tests/support/FileBytes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The mixed case matters: the autorun test compares this path with one in other letter case and
// expects a match.
constexpr const char* kProgram = "/opt/Ornvis/bin/Ornvis";

// --- The archive forms, spelled out for the expected files ---
std::string Int(int32_t v) {
  // Going through unsigned keeps the shifts well defined for negative values. The low byte comes
  // first: 1280 is 0x500 and gives 00 05 00 00.
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF), static_cast<char>((u >> 16) & 0xFF),
          static_cast<char>(u >> 24)};
}
// A string below 255 code units: the wide mark FF FE FF, one length byte, the units.
std::string Str(const std::u16string& text) {
  // The length byte counts UTF-16 units, not bytes, so an empty string takes 4 bytes and "English"
  // takes 4 + 14 = 18. From 255 units on, the file uses longer length forms that this helper does
  // not build.
  return std::string("\xFF\xFE\xFF", 3) + static_cast<char>(text.size()) + Utf16LeBytes(text);
}
std::string Rect(int l, int t, int r, int b) { return Int(l) + Int(t) + Int(r) + Int(b); }

// The settings files in a folder, temporary ones included (the folder also holds other state).
std::vector<std::string> SettingsFiles(const fs::path& folder) {
  // The folder must exist, because directory_iterator throws otherwise; constructing a CArch first
  // takes care of that.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    // A prefix match, so a name with something added after Ornvis.arc is listed too; that is how a
    // leftover beside the real file would show up.
    if (name.rfind("Ornvis.arc", 0) == 0) names.push_back(name);
  }
  return names;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // bytes are in place before a CArch reads them.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every test gets a roaming folder of its own and an English locale.
class ArchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // own folder.
    ASSERT_TRUE(m_folder.Made());
    m_root = m_folder.Path();
    m_config = std::make_unique<CScopedEnv>("XDG_CONFIG_HOME", (m_root / "config").c_str());
    // Only the parent is made here. The Ornvis folder below it is left to the CArch constructor,
    // or to tests that lay a file before constructing one.
    fs::create_directories(m_root / "config");
    // LC_ALL and LC_MESSAGES both outrank LANG when the default language is chosen, so they get
    // null here and LANG decides. With C.UTF-8 the language is "English", which DefaultFile relies
    // on.
    m_lcAll = std::make_unique<CScopedEnv>("LC_ALL", nullptr);
    m_lcMessages = std::make_unique<CScopedEnv>("LC_MESSAGES", nullptr);
    m_lang = std::make_unique<CScopedEnv>("LANG", "C.UTF-8");
  }

  fs::path DataFolder() const { return m_root / "config" / "Ornvis"; }
  fs::path ArcFile() const { return DataFolder() / "Ornvis.arc"; }

  // Members are destroyed in reverse order, so the environment holders below go first and the
  // folder goes last.
  CTempFolder m_folder{"ornvis-arch-test"};
  fs::path m_root;
  std::unique_ptr<CScopedEnv> m_config, m_lcAll, m_lcMessages, m_lang;
};

// The file of a record at its defaults, value by value in file order.
std::string DefaultFile() {
  // Written out by hand rather than from FileLayout, so a change in the order or width of a stored
  // value shows up as a byte difference. Literals with zero bytes need their explicit length, or
  // they would end at the first zero.
  std::string f;
  // "No webcam": the mark, 9 units, then the units.
  f += std::string("\xFF\xFE\xFF\x09N\0o\0 \0w\0e\0b\0c\0a\0m\0", 22);
  f += Int(640) + Int(480) + Int(25) + Int(0);
  f += std::string("\xFF\xFE\xFF\x00", 4);  // clip path
  f += Int(0) + Int(0);                     // source mode, banner index
  // The empty string is the image path, followed by the camera name and the language.
  f += Str(u"") + Str(u"Ornvis Video Driver") + Str(u"English");
  f += Int(0) + Int(0);  // PiP, PiP type
  f += Rect(0, 0, 0, 0) + Rect(0, 0, 0, 0);
  f += Str(u"");                               // PiP source
  for (int i = 0; i < 16; ++i) f += Str(u"");  // services
  for (int i = 0; i < 8; ++i) f += Int(0);     // encoders, rate controls
  return f;
}

TEST_F(ArchTest, ConstructorCreatesTheDataFolder) {
  CArch arch(kProgram);
  // XDG_CONFIG_HOME decides where the folder lies; SetUp made only its parent, so the next check
  // proves the constructor created the last level.
  EXPECT_EQ(arch.GetDataFolder(), DataFolder().string());
  EXPECT_TRUE(fs::is_directory(DataFolder()));
}

TEST_F(ArchTest, SaveOfDefaultsGivesTheExactFile) {
  CArch arch(kProgram);
  // The flag is set on purpose: the bytes must still equal DefaultFile, which has no place for it.
  arch.m_Settings.m_bAutorun = 1;  // never stored
  ASSERT_TRUE(arch.Save("Ornvis.arc"));
  EXPECT_EQ(ReadFileBytes(ArcFile()), DefaultFile());
  // Guards the helper itself. The sum is 22 + 16 + 4 + 8 for the values up to the banner index, 4
  // + 42 + 18 for the next strings, 8 + 32 + 4 for PiP, then 64 for the services and 32 for the
  // last eight ints: 254.
  EXPECT_EQ(DefaultFile().size(), 254u);
}

// A record with every stored field away from its default and within bounds.
void FillEveryField(ArchSettings& s) {
  // The values must differ from the defaults, or the truncation test could not tell a loaded value
  // from an untouched one. They must also pass the checks made on load: interpolation stays within
  // 0 to 4, source mode below 4, PiP type and flag at 0 or 1, and the rectangles are not inverted.
  s.m_bPiP = 1;
  s.m_nSourceMode = 2;
  s.m_nWidth = 1280;
  s.m_nHeight = 720;
  s.m_nFrameRate = 30;
  s.m_nResize = 3;
  s.m_nAdIndex = 7;
  s.m_nPiPType = 1;
  for (int i = 0; i < 4; ++i) {
    s.m_nEncoder[i] = 1;
    s.m_nRateControl[i] = 1;
  }
  s.m_rcPiPFrame = RECT{10, 20, 330, 260};
  s.m_rcPiPPreview = RECT{5, 6, 165, 126};
  s.m_strWebcam = "USB Camera";
  s.m_strVideoClip = "/home/u/Видео/clip 😀.mp4";
  s.m_strImage = "/home/u/pic.png";
  s.m_strVirtualName = "My Cam";
  s.m_strLanguage = "Deutsch";
  s.m_strPiPSource = "Other Camera";
  for (int b = 0; b < 4; ++b) {
    // Each cell gets its own text, such as "svc2-3", so swapped indices or services written in
    // another order would be noticed.
    for (int k = 0; k < 4; ++k) s.m_strService[b][k] = "svc" + std::to_string(b) + "-" + std::to_string(k);
  }
}

// One stored value: its size in the file and whether two records agree on it.
struct StoredValue {
  const char* name;
  size_t bytes;
  std::function<bool(const ArchSettings&, const ArchSettings&)> same;
};

// Counts UTF-16 units, since UTF-8 bytes would give the wrong size. The clip path in
// FillEveryField has 25 units, its emoji taking two as a surrogate pair, so it fills 4 + 50 = 54
// bytes. Holds only below 255 units, where the length is one byte.
size_t StrBytes(const std::string& utf8) { return 4 + 2 * std::u16string(Utf8ToUtf16(utf8)).size(); }

// The order of the entries is the order in the file, and the string sizes come from the given
// record. The result therefore fits only a file saved from that same record. A new stored field
// needs an entry at its place here as well as in DefaultFile and FillEveryField.
std::vector<StoredValue> FileLayout(const ArchSettings& full) {
  auto intValue = [](const char* name, auto member) {
    return StoredValue{
        name, 4, [member](const ArchSettings& a, const ArchSettings& b) { return int(a.*member) == int(b.*member); }};
  };
  // The reference to the record is used only while the sizes are computed. The returned comparers
  // hold just the member pointer, so they stay valid after the record is gone.
  auto strValue = [&full](const char* name, std::string ArchSettings::*member) {
    return StoredValue{name, StrBytes(full.*member),
                       [member](const ArchSettings& a, const ArchSettings& b) { return a.*member == b.*member; }};
  };
  auto rectValue = [](const char* name, RECT ArchSettings::*member) {
    return StoredValue{name, 16, [member](const ArchSettings& a, const ArchSettings& b) {
                         const RECT &x = a.*member, &y = b.*member;
                         return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
                       }};
  };
  std::vector<StoredValue> v = {
      strValue("webcam", &ArchSettings::m_strWebcam),
      intValue("width", &ArchSettings::m_nWidth),
      intValue("height", &ArchSettings::m_nHeight),
      intValue("frame rate", &ArchSettings::m_nFrameRate),
      intValue("resize", &ArchSettings::m_nResize),
      strValue("clip", &ArchSettings::m_strVideoClip),
      intValue("source mode", &ArchSettings::m_nSourceMode),
      intValue("banner index", &ArchSettings::m_nAdIndex),
      strValue("image", &ArchSettings::m_strImage),
      strValue("camera name", &ArchSettings::m_strVirtualName),
      strValue("language", &ArchSettings::m_strLanguage),
      intValue("PiP", &ArchSettings::m_bPiP),
      intValue("PiP type", &ArchSettings::m_nPiPType),
      rectValue("PiP frame", &ArchSettings::m_rcPiPFrame),
      rectValue("PiP preview", &ArchSettings::m_rcPiPPreview),
      strValue("PiP source", &ArchSettings::m_strPiPSource),
  };
  for (int b = 0; b < 4; ++b) {
    for (int k = 0; k < 4; ++k) {
      // The indices are captured by value because the comparers run long after these loops have
      // ended.
      v.push_back({"service", StrBytes(full.m_strService[b][k]), [b, k](const ArchSettings& x, const ArchSettings& y) {
                     return x.m_strService[b][k] == y.m_strService[b][k];
                   }});
    }
  }
  for (int i = 0; i < 4; ++i) {
    v.push_back({"encoder", 4,
                 [i](const ArchSettings& x, const ArchSettings& y) { return x.m_nEncoder[i] == y.m_nEncoder[i]; }});
  }
  for (int i = 0; i < 4; ++i) {
    v.push_back({"rate control", 4, [i](const ArchSettings& x, const ArchSettings& y) {
                   return x.m_nRateControl[i] == y.m_nRateControl[i];
                 }});
  }
  return v;
}
}  // namespace

namespace {
TEST_F(ArchTest, EveryStoredFieldSurvivesSaveAndLoad) {
  ArchSettings full;
  {
    // The inner scope ends the saving object before another one loads, so the values can reach the
    // second object only through the file.
    CArch arch(kProgram);
    FillEveryField(arch.m_Settings);
    // Copied after filling, since the record lives inside the CArch that is about to go.
    full = arch.m_Settings;
    ASSERT_TRUE(arch.Save("Ornvis.arc"));
  }
  CArch loaded(kProgram);
  ASSERT_TRUE(loaded.Load("Ornvis.arc"));
  for (const StoredValue& value : FileLayout(full)) {
    EXPECT_TRUE(value.same(loaded.m_Settings, full)) << value.name;
  }
}

TEST_F(ArchTest, FileOfTheFirstFiveValuesLoadsThoseOnly) {
  fs::create_directories(DataFolder());
  // The file ends exactly after the interpolation value. Load still returns true, and what would
  // follow keeps its default.
  WriteFile(ArcFile(), Str(u"Cam A") + Int(1920) + Int(1080) + Int(30) + Int(2));
  CArch arch(kProgram);
  ASSERT_TRUE(arch.Load("Ornvis.arc"));
  const ArchSettings& s = arch.m_Settings;
  EXPECT_EQ(s.m_strWebcam, "Cam A");
  EXPECT_EQ(s.m_nWidth, 1920);
  EXPECT_EQ(s.m_nHeight, 1080);
  EXPECT_EQ(s.m_nFrameRate, 30);
  EXPECT_EQ(s.m_nResize, 2);
  EXPECT_EQ(s.m_strVirtualName, "Ornvis Video Driver");
  EXPECT_EQ(s.m_strLanguage, "English");
  EXPECT_EQ(s.m_nSourceMode, 0);
}

// A file cut at any byte loads every value that lies wholly before the cut and leaves every later one
// at its default.
TEST_F(ArchTest, TruncatedFileLoadsEveryValueBeforeTheCut) {
  ArchSettings full;
  std::string bytes;
  {
    CArch arch(kProgram);
    FillEveryField(arch.m_Settings);
    full = arch.m_Settings;
    ASSERT_TRUE(arch.Save("Ornvis.arc"));
    bytes = ReadFileBytes(ArcFile());
  }
  const std::vector<StoredValue> layout = FileLayout(full);
  size_t total = 0;
  for (const StoredValue& value : layout) total += value.bytes;
  // Ties the hand-written layout to the real file. If a size were wrong, the ends computed below
  // would drift and blame the wrong value.
  ASSERT_EQ(total, bytes.size());

  // Both ends are included: cut 0 is an empty file, which still loads with true, and the last cut
  // is the whole file.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    WriteFile(ArcFile(), bytes.substr(0, cut));
    CArch arch(kProgram);
    // Taken before Load, so the comparison uses the defaults this very object started with.
    const ArchSettings defaults = arch.m_Settings;
    ASSERT_TRUE(arch.Load("Ornvis.arc")) << "cut " << cut;
    size_t end = 0;
    for (const StoredValue& value : layout) {
      end += value.bytes;
      // A value counts as loaded only when its last byte is present. The webcam name "USB Camera"
      // ends at 24 and the width at 28, so at cut 27 the name is loaded and the width keeps its
      // default.
      const ArchSettings& expected = end <= cut ? full : defaults;
      ASSERT_TRUE(value.same(arch.m_Settings, expected)) << value.name << " ending at " << end << ", cut " << cut;
    }
  }
}

TEST_F(ArchTest, LongStringsUseTheLongerLengthForms) {
  struct Case {
    size_t units;
    std::string lengthBytes;  // after the wide mark
  };
  // Each longer form begins with the shorter one filled with FF. 270 is 0x10E, so it is FF and
  // then 0E 01. 0xFFFE cannot use the two-byte form, because FF FE FF is the wide mark itself; it
  // moves on to the four-byte form after FF FF FF.
  const Case cases[] = {
      {254, std::string("\xFE", 1)},
      {255, std::string("\xFF\xFF\x00", 3)},
      {270, std::string("\xFF\x0E\x01", 3)},
      {0xFFFD, std::string("\xFF\xFD\xFF", 3)},
      {0xFFFE, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
  };
  // The clip path follows "No webcam" (22 bytes) and four ints.
  constexpr size_t kClipOffset = 22 + 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    const std::string clip(c.units, 'v');
    {
      CArch arch(kProgram);
      arch.m_Settings.m_strVideoClip = clip;
      arch.m_Settings.m_nSourceMode = 1;
      ASSERT_TRUE(arch.Save("Ornvis.arc"));
    }
    const std::string bytes = ReadFileBytes(ArcFile());
    const std::string head = std::string("\xFF\xFE\xFF", 3) + c.lengthBytes;
    ASSERT_EQ(bytes.substr(kClipOffset, head.size()), head);
    // With 254 units the head is 4 bytes, so the units begin at 38 + 4 = 42 and the source mode at
    // 42 + 508 = 550. Finding it there proves that length and units agree.
    const size_t unitsAt = kClipOffset + head.size();
    EXPECT_EQ(bytes.substr(unitsAt, 4), std::string("v\0v\0", 4));
    EXPECT_EQ(bytes.substr(unitsAt + 2 * c.units, 4), Int(1));  // the source mode right after the units

    CArch loaded(kProgram);
    ASSERT_TRUE(loaded.Load("Ornvis.arc"));
    EXPECT_EQ(loaded.m_Settings.m_strVideoClip, clip);
    // The source mode comes after the clip in the file, so it is right only if the reader consumed
    // exactly the string's bytes.
    EXPECT_EQ(loaded.m_Settings.m_nSourceMode, 1);
  }
}

// The first value is a string; what follows it is a valid width. A string that cannot be read stops the
// load there, so the width keeps its default too.
TEST_F(ArchTest, MalformedStringStopsTheLoadWithoutLargeAllocation) {
  const std::string mark("\xFF\xFE\xFF", 3);
  // Width and height as they would follow the name. They are valid on purpose: if the reader went
  // on after a bad string, 1280 could turn up in the record.
  const std::string tail = Int(1280) + Int(720);
  struct Case {
    const char* name;
    std::string file;
    const char* webcam;  // null: stays at its default, and so does the width
  };
  // Three FF bytes lead to the 32-bit length and seven to the 64-bit one, and a small number is
  // accepted in either. 2^63 units would overflow to 0 when doubled to bytes in 64 bits, so the
  // length must be checked before it is multiplied. In the case without a mark, the literal is
  // split because "\x03abc" would be read as one long hex escape.
  const std::vector<Case> cases = {
      {"64-bit form, small length",
       mark + std::string(7, '\xFF') + std::string("\x03\0\0\0\0\0\0\0", 8) + Utf16LeBytes(u"abc") + tail, "abc"},
      {"32-bit form, small length", mark + std::string(3, '\xFF') + Int(2) + Utf16LeBytes(u"ab") + tail, "ab"},
      {"64-bit length of 2^63", mark + std::string(7, '\xFF') + std::string("\0\0\0\0\0\0\0\x80", 8) + tail, nullptr},
      {"64-bit length of 2^64-1", mark + std::string(15, '\xFF') + tail, nullptr},
      {"32-bit length past the end", mark + std::string(3, '\xFF') + Int(0x7FFFFFFF) + tail, nullptr},
      {"one unit more than the file holds", mark + "\x05" + Utf16LeBytes(u"ab") + tail.substr(0, 3), nullptr},
      {"no wide mark",
       std::string("\x03"
                   "abc",
                   4) +
           tail,
       nullptr},
      {"second wide mark as a length", mark + std::string("\xFF\xFE\xFF", 3) + "\x01" + Utf16LeBytes(u"a") + tail, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(DataFolder());
    WriteFile(ArcFile(), c.file);
    CArch arch(kProgram);
    // True even for the malformed cases: a file that could be opened counts as loaded, and the
    // record shows how far the reading got.
    ASSERT_TRUE(arch.Load("Ornvis.arc"));
    if (c.webcam) {
      EXPECT_EQ(arch.m_Settings.m_strWebcam, c.webcam);
      EXPECT_EQ(arch.m_Settings.m_nWidth, 1280);
      EXPECT_EQ(arch.m_Settings.m_nHeight, 720);
    } else {
      EXPECT_EQ(arch.m_Settings.m_strWebcam, "No webcam");
      EXPECT_EQ(arch.m_Settings.m_nWidth, 640);
      EXPECT_EQ(arch.m_Settings.m_nHeight, 480);
    }
  }
}

TEST_F(ArchTest, ArcFileWinsOverRenFileWhichStays) {
  fs::create_directories(DataFolder());
  // One string is a complete enough file here, as a load stops quietly at the end and keeps what
  // it has read.
  WriteFile(ArcFile(), Str(u"From arc"));
  WriteFile(DataFolder() / "Ornvis.arc.ren", Str(u"From ren"));
  CArch arch(kProgram);
  ASSERT_TRUE(arch.Load("Ornvis.arc"));
  EXPECT_EQ(arch.m_Settings.m_strWebcam, "From arc");
  EXPECT_TRUE(fs::exists(DataFolder() / "Ornvis.arc.ren"));
}

TEST_F(ArchTest, RenFileIsLoadedOnceWithTheDefaultCameraName) {
  ArchSettings full;
  {
    CArch arch(kProgram);
    FillEveryField(arch.m_Settings);
    arch.m_Settings.m_strVirtualName = "Renamed Camera";
    full = arch.m_Settings;
    ASSERT_TRUE(arch.Save("Ornvis.arc"));
  }
  // Moving the saved file makes the .ren name the only source, which is the condition for it to be
  // used at all.
  fs::rename(ArcFile(), DataFolder() / "Ornvis.arc.ren");

  CArch arch(kProgram);
  ASSERT_TRUE(arch.Load("Ornvis.arc"));
  // The stored camera name is dropped in favour of the default, while the other values checked
  // here come from the file.
  EXPECT_EQ(arch.m_Settings.m_strVirtualName, "Ornvis Video Driver");
  EXPECT_EQ(arch.m_Settings.m_strWebcam, full.m_strWebcam);
  // The last of the sixteen service strings, so the load got past the camera name and through the
  // strings after it.
  EXPECT_EQ(arch.m_Settings.m_strService[3][3], full.m_strService[3][3]);
  EXPECT_FALSE(fs::exists(DataFolder() / "Ornvis.arc.ren"));

  ASSERT_TRUE(arch.Save("Ornvis.arc"));
  EXPECT_TRUE(fs::exists(ArcFile()));
  EXPECT_FALSE(fs::exists(DataFolder() / "Ornvis.arc.ren"));
  // The default name must also have gone into the new file. This load finds Ornvis.arc, so nothing
  // replaces the name on the way in.
  CArch again(kProgram);
  ASSERT_TRUE(again.Load("Ornvis.arc"));
  EXPECT_EQ(again.m_Settings.m_strVirtualName, "Ornvis Video Driver");
}

TEST_F(ArchTest, NoFileOrNoNameLeavesTheDefaults) {
  CArch arch(kProgram);
  EXPECT_FALSE(arch.Load("Ornvis.arc"));
  EXPECT_FALSE(arch.Load(""));
  EXPECT_FALSE(arch.Save(""));
  EXPECT_EQ(arch.m_Settings.m_strWebcam, "No webcam");
  // The constructor has made the folder, but failed calls must not leave an empty or temporary
  // settings file in it.
  EXPECT_EQ(SettingsFiles(DataFolder()), std::vector<std::string>{});
}

// Values a damaged file can hold that would otherwise reach a division, OpenCV or a list index.
TEST_F(ArchTest, OutOfRangeValuesGoBackToTheirDefaultsAfterLoad) {
  struct Case {
    const char* name;
    std::function<void(ArchSettings&)> damage;
    std::function<void(const ArchSettings&)> check;
  };
  // The values that stay, 240 and 4, keep the bounds from being drawn too tight. Width and height
  // fall back as a pair, since 640 beside a stored 720 would be a size nobody chose. An encoder or
  // rate control is reset alone, while one inverted rectangle clears both rectangles and turns PiP
  // off.
  const std::vector<Case> cases = {
      {"frame rate 0", [](ArchSettings& s) { s.m_nFrameRate = 0; },
       [](const ArchSettings& s) { EXPECT_EQ(s.m_nFrameRate, 25); }},
      {"frame rate negative", [](ArchSettings& s) { s.m_nFrameRate = -30; },
       [](const ArchSettings& s) { EXPECT_EQ(s.m_nFrameRate, 25); }},
      {"frame rate absurd", [](ArchSettings& s) { s.m_nFrameRate = 100000; },
       [](const ArchSettings& s) { EXPECT_EQ(s.m_nFrameRate, 25); }},
      {"frame rate 240 stays", [](ArchSettings& s) { s.m_nFrameRate = 240; },
       [](const ArchSettings& s) { EXPECT_EQ(s.m_nFrameRate, 240); }},
      {"interpolation -1", [](ArchSettings& s) { s.m_nResize = -1; },
       [](const ArchSettings& s) { EXPECT_EQ(s.m_nResize, 0); }},
      {"interpolation 5", [](ArchSettings& s) { s.m_nResize = 5; },
       [](const ArchSettings& s) { EXPECT_EQ(s.m_nResize, 0); }},
      {"interpolation 7", [](ArchSettings& s) { s.m_nResize = 7; },
       [](const ArchSettings& s) { EXPECT_EQ(s.m_nResize, 0); }},
      {"interpolation 4 stays", [](ArchSettings& s) { s.m_nResize = 4; },
       [](const ArchSettings& s) { EXPECT_EQ(s.m_nResize, 4); }},
      {"width 0",
       [](ArchSettings& s) {
         s.m_nWidth = 0;
         s.m_nHeight = 720;
       },
       [](const ArchSettings& s) {
         EXPECT_EQ(s.m_nWidth, 640);
         EXPECT_EQ(s.m_nHeight, 480);
       }},
      {"height negative",
       [](ArchSettings& s) {
         s.m_nWidth = 1280;
         s.m_nHeight = -720;
       },
       [](const ArchSettings& s) {
         EXPECT_EQ(s.m_nWidth, 640);
         EXPECT_EQ(s.m_nHeight, 480);
       }},
      {"width huge", [](ArchSettings& s) { s.m_nWidth = 1 << 20; },
       [](const ArchSettings& s) {
         EXPECT_EQ(s.m_nWidth, 640);
         EXPECT_EQ(s.m_nHeight, 480);
       }},
      {"source mode 4", [](ArchSettings& s) { s.m_nSourceMode = 4; },
       [](const ArchSettings& s) { EXPECT_EQ(s.m_nSourceMode, 0); }},
      {"source mode -1", [](ArchSettings& s) { s.m_nSourceMode = -1; },
       [](const ArchSettings& s) { EXPECT_EQ(s.m_nSourceMode, 0); }},
      {"PiP type 2", [](ArchSettings& s) { s.m_nPiPType = 2; },
       [](const ArchSettings& s) { EXPECT_EQ(s.m_nPiPType, 0); }},
      {"PiP flag 2", [](ArchSettings& s) { s.m_bPiP = 2; }, [](const ArchSettings& s) { EXPECT_EQ(s.m_bPiP, 0); }},
      {"banner index negative", [](ArchSettings& s) { s.m_nAdIndex = -3; },
       [](const ArchSettings& s) { EXPECT_EQ(s.m_nAdIndex, 0); }},
      {"encoder 5",
       [](ArchSettings& s) {
         s.m_nEncoder[2] = 5;
         s.m_nEncoder[1] = 1;
       },
       [](const ArchSettings& s) {
         EXPECT_EQ(s.m_nEncoder[2], 0);
         EXPECT_EQ(s.m_nEncoder[1], 1);
       }},
      {"rate control negative",
       [](ArchSettings& s) {
         s.m_nRateControl[3] = -1;
         s.m_nRateControl[0] = 1;
       },
       [](const ArchSettings& s) {
         EXPECT_EQ(s.m_nRateControl[3], 0);
         EXPECT_EQ(s.m_nRateControl[0], 1);
       }},
      {"inverted PiP rectangle",
       [](ArchSettings& s) {
         s.m_bPiP = 1;
         s.m_rcPiPFrame = RECT{300, 20, 10, 260};
         s.m_rcPiPPreview = RECT{5, 6, 165, 126};
       },
       [](const ArchSettings& s) {
         EXPECT_EQ(s.m_bPiP, 0);
         EXPECT_EQ(s.m_rcPiPFrame.right, 0);
         EXPECT_EQ(s.m_rcPiPPreview.right, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CArch arch(kProgram);
      // Comes through every case unchanged, which shows that a bad value costs only itself or its
      // group and not the whole record.
      arch.m_Settings.m_strWebcam = "Kept Camera";
      c.damage(arch.m_Settings);
      ASSERT_TRUE(arch.Save("Ornvis.arc"));
    }
    CArch arch(kProgram);
    ASSERT_TRUE(arch.Load("Ornvis.arc"));
    c.check(arch.m_Settings);
    EXPECT_EQ(arch.m_Settings.m_strWebcam, "Kept Camera");
  }
}

TEST_F(ArchTest, DataFolderThatIsAFileMakesSaveAndLoadFail) {
  // Laid before the CArch exists, so its constructor finds the name taken and cannot make the
  // folder. The object must still be usable, with both calls returning false.
  WriteFile(DataFolder(), "not a folder");
  CArch arch(kProgram);
  EXPECT_FALSE(arch.Save("Ornvis.arc"));
  EXPECT_FALSE(arch.Load("Ornvis.arc"));
  EXPECT_EQ(ReadFileBytes(DataFolder()), "not a folder");
}

// A write that fails half-way (here the file-size limit, which binds root too, standing in for a full
// disk) reports false and leaves the previous file whole, with no temporary file behind.
TEST_F(ArchTest, FailedSaveKeepsThePreviousFile) {
  CArch arch(kProgram);
  ASSERT_TRUE(arch.Save("Ornvis.arc"));
  const std::string previous = ReadFileBytes(ArcFile());
  // Makes the new file about 4,250 bytes long, far past the limit of 100 set below, so the write
  // cannot complete.
  arch.m_Settings.m_strVideoClip = std::string(2000, 'c');

  // The limit is set in a child because it would otherwise bind the test program for the rest of
  // its run. The child works on its own copy of arch.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with an
    // error that Save can report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit skips destructors and exit handlers, so the child does not clean up the folder the
    // parent still uses. The code is 0 when Save failed, as it should.
    _exit(arch.Save("Ornvis.arc") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Separates a child that crashed from one that reported a result; the exit code means nothing
  // otherwise.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "Save reported success";
  EXPECT_EQ(ReadFileBytes(ArcFile()), previous);
  EXPECT_EQ(SettingsFiles(DataFolder()), std::vector<std::string>{"Ornvis.arc"});
}

TEST_F(ArchTest, SaveReplacesAnExistingFileWhole) {
  CArch arch(kProgram);
  arch.m_Settings.m_strVideoClip = std::string(3000, 'c');
  ASSERT_TRUE(arch.Save("Ornvis.arc"));
  arch.m_Settings.m_strVideoClip.clear();
  ASSERT_TRUE(arch.Save("Ornvis.arc"));
  // Comparing every byte would reveal any tail of the longer first file left behind the shorter
  // second one.
  EXPECT_EQ(ReadFileBytes(ArcFile()), DefaultFile());
}

void SetRunValue(const std::string& value) {
  // ASSERT needs a function returning void, and a failure here leaves only this helper; the
  // calling test goes on and is marked failed.
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, kRunKey, "Ornvis", value), ERROR_SUCCESS);
}

TEST_F(ArchTest, AutorunFollowsTheRunValue) {
  struct Case {
    const char* name;
    std::string value;  // empty: no value
    int autorun;
  };
  // The command must match the program whatever its letter case, and arguments may follow it. The
  // last value has 22 + 1 + 300 = 323 characters, 646 bytes at two bytes each, and counts as no
  // autorun although it starts with the program.
  const std::vector<Case> cases = {
      {"no value", "", 0},
      {"the program itself", kProgram, 1},
      {"other case", "/OPT/ornvis/BIN/ornvis", 1},
      {"with arguments", std::string(kProgram) + " --tray", 1},
      {"another program", "/usr/bin/other", 0},
      {"a prefix of the program", "/opt/Ornvis/bin/Orn", 0},
      {"longer than 520 bytes", std::string(kProgram) + " " + std::string(300, 'a'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kRunKey, &key), ERROR_SUCCESS);
    // Clears what the previous case left. The result is not checked, because at the first case
    // there may be nothing to delete.
    RegDeleteValue(key, "Ornvis");
    RegCloseKey(key);
    if (!c.value.empty()) SetRunValue(c.value);
    // Constructed only now, since the constructor is what reads the run value; no Load is
    // involved.
    CArch arch(kProgram);
    EXPECT_EQ(arch.m_Settings.m_bAutorun, c.autorun);
  }
}

TEST_F(ArchTest, AutorunIsNeverTakenFromTheFile) {
  SetRunValue(kProgram);
  fs::create_directories(DataFolder());
  WriteFile(ArcFile(), DefaultFile());
  CArch arch(kProgram);
  // Without a 1 at the start, the check after Load would prove nothing.
  ASSERT_EQ(arch.m_Settings.m_bAutorun, 1);
  ASSERT_TRUE(arch.Load("Ornvis.arc"));
  // A Load that reset the whole record before reading would lose the flag, as the file has no
  // value to bring it back.
  EXPECT_EQ(arch.m_Settings.m_bAutorun, 1);
}

TEST(LocaleLanguageTest, LocaleGivesTheNativeLanguageName) {
  // What follows the language code, be it a country, an encoding or an @ modifier, does not
  // matter, nor does letter case. The code must match as a whole, so "rus" is not taken for "ru".
  // Languages without an entry, such as French, fall back to English.
  const std::pair<const char*, const char*> cases[] = {
      {"en_US.UTF-8", "English"},  {"ru_RU.UTF-8", "русский"},
      {"de_DE", "Deutsch"},        {"pt_BR.UTF-8", "Português"},
      {"pt_PT@euro", "Português"}, {"uk_UA.UTF-8", "Українська"},
      {"uk", "Українська"},        {"RU_ru", "русский"},
      {"fr_FR.UTF-8", "English"},  {"C", "English"},
      {"POSIX", "English"},        {"", "English"},
      {"rus_RU", "English"},
  };
  for (const auto& [locale, name] : cases) EXPECT_EQ(NativeLanguageNameForLocale(locale), name) << locale;
}

TEST_F(ArchTest, DefaultLanguageComesFromTheLocaleEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* name;
  };
  // The first variable that is set and not empty decides, in the order LC_ALL, LC_MESSAGES, LANG.
  // An empty LC_ALL is passed over, which is why the fourth row yields Portuguese from LANG.
  const Case cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "Deutsch"},
      {nullptr, "uk_UA.UTF-8", "de_DE.UTF-8", "Українська"},
      {"ru_RU.UTF-8", "uk_UA.UTF-8", "de_DE.UTF-8", "русский"},
      {"", nullptr, "pt_BR.UTF-8", "Português"},
      {nullptr, nullptr, "fr_FR.UTF-8", "English"},
      {nullptr, nullptr, nullptr, "English"},
  };
  for (const Case& c : cases) {
    // Laid over the fixture's own settings and undone at the end of each round, so no case sees
    // the values of the one before.
    CScopedEnv all("LC_ALL", c.lcAll);
    CScopedEnv messages("LC_MESSAGES", c.lcMessages);
    CScopedEnv lang("LANG", c.lang);
    CArch arch(kProgram);
    EXPECT_EQ(arch.m_Settings.m_strLanguage, c.name);
  }
}
}  // namespace

// Damaged settings are not silent: each kind of damage loads what it can and leaves one line saying what
// could not be loaded; a whole file or a first start leaves none.
TEST_F(ArchTest, DamagedSettingsLoadWhatTheyCanAndSaySo) {
  std::string whole;
  {
    CArch arch(kProgram);
    arch.m_Settings.m_strWebcam = "Kept Camera";
    arch.m_Settings.m_nWidth = 800;
    arch.m_Settings.m_nHeight = 600;
    ASSERT_TRUE(arch.Save("Ornvis.arc"));
    EXPECT_EQ(arch.GetProblemText(), "");
    whole = ReadFileBytes(ArcFile());
  }
  std::string noise(300, '\0');
  unsigned seed = 12345;
  // A fixed seed gives the same bytes in each run, so a failure can be repeated. The arithmetic is
  // unsigned and may wrap freely.
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  // The cuts follow from the sizes: "Kept Camera" takes 4 + 22 = 26 bytes, so width and height end
  // at 34. A cut at 10 leaves 3 of the 11 units, and dropping 2 bytes at the end halves the last
  // int. The empty, random and cut files still load with true; the problem line alone tells them
  // from a whole one.
  const struct {
    const char* name;
    std::function<void()> lay;
    bool loads;
    const char* says;       // part of the line; "" when there must be none
    const char* webcam;     // the camera name afterwards
  } cases[] = {
      {"whole", [&] { WriteFile(ArcFile(), whole); }, true, "", "Kept Camera"},
      {"missing (first start)", [&] { fs::remove_all(ArcFile()); }, false, "", "No webcam"},
      {"empty", [&] { WriteFile(ArcFile(), ""); }, true, "is empty", "No webcam"},
      {"random bytes", [&] { WriteFile(ArcFile(), noise); }, true, "did not load whole", "No webcam"},
      {"cut inside the first string", [&] { WriteFile(ArcFile(), whole.substr(0, 10)); }, true,
       "did not load whole", "No webcam"},
      {"cut after the size", [&] { WriteFile(ArcFile(), whole.substr(0, 34)); }, true, "did not load whole",
       "Kept Camera"},
      {"cut before the last value", [&] { WriteFile(ArcFile(), whole.substr(0, whole.size() - 2)); }, true,
       "did not load whole", "Kept Camera"},
      {"a folder in its place", [&] { fs::create_directories(ArcFile()); }, false, "is not a file", "No webcam"},
  };
  for (const auto& c : cases) {
    // remove_all copes with a file, a folder or nothing, so each case starts from a free name.
    fs::remove_all(ArcFile());
    c.lay();
    CArch arch(kProgram);
    EXPECT_EQ(arch.Load("Ornvis.arc"), c.loads) << c.name;
    const std::string line = arch.GetProblemText();
    if (*c.says == '\0') {
      EXPECT_EQ(line, "") << c.name;
    } else {
      EXPECT_NE(line.find(c.says), std::string::npos) << c.name << ": " << line;
      // The line must name the full path, so that the user can find the file it speaks of.
      EXPECT_NE(line.find(ArcFile().string()), std::string::npos) << c.name << ": " << line;
    }
    EXPECT_EQ(arch.m_Settings.m_strWebcam, c.webcam) << c.name;
    if (std::string(c.name) == "cut after the size") {
      EXPECT_EQ(arch.m_Settings.m_nWidth, 800);
    }
  }
  // A folder in the file's place cannot be saved over either, and says so.
  CArch arch(kProgram);
  // Relies on the last case above, which leaves a folder under the file's name. A case added after
  // it would have to leave one too.
  EXPECT_FALSE(arch.Save("Ornvis.arc"));
  EXPECT_NE(arch.GetProblemText().find("could not be saved"), std::string::npos) << arch.GetProblemText();
  EXPECT_TRUE(fs::is_directory(ArcFile()));
}

// A settings folder this user may not write: the save fails, says so, and the old file stays. Run as a user
// who is not root (dropped to nobody in a child when the test runs as root).
TEST_F(ArchTest, ReadOnlySettingsFolderSaysItCannotBeSaved) {
  {
    CArch arch(kProgram);
    arch.m_Settings.m_strWebcam = "Kept Camera";
    ASSERT_TRUE(arch.Save("Ornvis.arc"));
  }
  const std::string previous = ReadFileBytes(ArcFile());
  // The child may run as another user, who needs to pass through both parent folders to reach the
  // settings. Only the innermost folder loses its write right, and the file stays readable, so
  // Load works while Save cannot write there.
  fs::permissions(m_root, fs::perms(0755));
  fs::permissions(m_root / "config", fs::perms(0755));
  fs::permissions(DataFolder(), fs::perms(0555));
  fs::permissions(ArcFile(), fs::perms(0644));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because without root the process may no longer change it. Code 77
    // means the situation could not be set up, which the parent turns into a skip.
    if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(77);
    // Some processes may write whatever the mode bits say. The test would prove nothing there, so
    // it is skipped as well.
    if (access(DataFolder().c_str(), W_OK) == 0) _exit(77);
    CArch arch(kProgram);
    // Each step has its own exit code, as a failed EXPECT in the child would not reach the
    // parent's result.
    if (!arch.Load("Ornvis.arc") || arch.m_Settings.m_strWebcam != "Kept Camera") _exit(1);
    if (!arch.GetProblemText().empty()) _exit(2);
    if (arch.Save("Ornvis.arc")) _exit(3);
    if (arch.GetProblemText().find("cannot write in " + DataFolder().string()) == std::string::npos) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Given back before the checks that may leave the test early, so that the temporary folder can
  // still be emptied.
  fs::permissions(DataFolder(), fs::perms(0755));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot act as a user without write rights here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not loaded, 2: a line after a good load, 3: save succeeded, 4: no line";
  EXPECT_EQ(ReadFileBytes(ArcFile()), previous);
}
