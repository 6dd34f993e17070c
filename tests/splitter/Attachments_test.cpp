/*
 * Passes the streams of small media files to the attachment functions and checks what reaches the
 * resource bag and which fonts are installed. The tests hand over every stream and leave it to
 * those functions to pick the ones that matter. Font calls go to logging fakes in one pass and to
 * the platform in another, while the last case runs a whole demuxer and asks fontconfig for the
 * result.
 */
#include "splitter/Attachments.h"

#include <gtest/gtest.h>

#include "ApplicationFontQuery.h"
#include "FakeFontCalls.h"
#include "MediaFixtures.h"
#include "platform/base/Unicode.h"
#include "platform/com/TaskMemory.h"
#include "splitter/OrnFDemuxer.h"

namespace {

using AttachmentsTest = FakeFontTest;

TEST_F(AttachmentsTest, MatroskaFontAttachmentsAreInstalledAndListed) {
  ORN_REQUIRE_FIXTURE(path, "fonts.mkv");
  CProbedFile file(path);
  ASSERT_TRUE(file.ok());
  // Lives on the stack, so the reference counts are constants and Release never deletes it.
  struct CBag : CDSMResourceBag {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
  } bag;
  // Starts empty and is passed through the whole loop, so the installer made for the first font
  // also takes the second.
  std::unique_ptr<CFontInstaller> installer;
  auto make = []() { return std::make_unique<CFontInstaller>(FakeAdd, FakeRemove); };
  for (unsigned i = 0; i < file.ctx()->nb_streams; ++i) AddAttachmentStream(file.ctx()->streams[i], bag, installer, make);
  ASSERT_NE(installer, nullptr);
  // The length is given because the first font begins with a zero byte, where a plain literal
  // would end: 4 signature bytes and 6 of text make 10.
  EXPECT_EQ(m_log.added, (std::vector<std::string>{std::string("\0\1\0\0font-a", 10), "OTTOfont-b"}));
  ASSERT_EQ(bag.GetResourceCount(), 2u);
  BSTR name = nullptr, mime = nullptr;
  ASSERT_EQ(bag.GetResource(1, &name, nullptr, &mime, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"b.otf");
  EXPECT_EQ(std::u16string(mime), u"application/vnd.ms-opentype");
  SysFreeString(name);
  SysFreeString(mime);
  // Destroying the installer is what takes its fonts out again, so both show up in the removal
  // log.
  installer.reset();
  EXPECT_EQ(m_log.removed.size(), 2u);

  // Fonts the platform refuses (these bytes hold none) are still listed.
  CBag plainBag;
  std::unique_ptr<CFontInstaller> platformInstaller;
  for (unsigned i = 0; i < file.ctx()->nb_streams; ++i)
    AddAttachmentStream(file.ctx()->streams[i], plainBag, platformInstaller);
  EXPECT_EQ(plainBag.GetResourceCount(), 2u);
}

TEST_F(AttachmentsTest, CoverPictureWithoutNameGetsTheEmbeddedCoverName) {
  ORN_REQUIRE_FIXTURE(path, "cover.mp4");
  CProbedFile file(path);
  ASSERT_TRUE(file.ok());
  struct CBag : CDSMResourceBag {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
  } bag;
  for (unsigned i = 0; i < file.ctx()->nb_streams; ++i) AddAttachedPicture(file.ctx()->streams[i], bag);
  ASSERT_EQ(bag.GetResourceCount(), 1u);
  BSTR name = nullptr, mime = nullptr;
  BYTE* data = nullptr;
  DWORD len = 0;
  ASSERT_EQ(bag.GetResource(0, &name, nullptr, &mime, &data, &len, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"EmbeddedCover.png");
  EXPECT_EQ(std::u16string(mime), u"image/png");
  ASSERT_GT(len, 8u);
  EXPECT_EQ(data[1], 'P');  // the PNG signature
  SysFreeString(name);
  SysFreeString(mime);
  CoTaskMemFree(data);
}

// A real font attached to a Matroska file by ffmpeg: while the demuxer that opened the file lives, fontconfig
// finds it by name among the process's fonts (where a subtitle renderer looks), and the file lists it; once
// the demuxer goes, the font is gone.
TEST(AttachedFontsTest, AFileFontIsFoundByNameWhileItsDemuxerLives) {
  ORN_REQUIRE_FIXTURE(path, "dejavu.mkv");
  // Without this check a font already in the set could pass for the one the demuxer installs.
  ASSERT_TRUE(ApplicationFontFiles("DejaVu Sans").empty());
  {
    CCriticalSection lock;
    COrnFDemuxer* demuxer = new COrnFDemuxer(&lock, nullptr);
    // This is the creator's reference. Releasing it below destroys the demuxer, since nothing else
    // holds one, and the lock outlives it.
    demuxer->GetNonDelegatingUnknown()->AddRef();
    ASSERT_EQ(demuxer->Open(Utf8ToUtf16(path).c_str()), S_OK);
    EXPECT_EQ(ApplicationFontFiles("DejaVu Sans").size(), 1u);
    ASSERT_EQ(demuxer->GetResourceCount(), 1u);
    BSTR name = nullptr;
    ASSERT_EQ(demuxer->GetResource(0, &name, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name), u"DejaVuSans.ttf");
    SysFreeString(name);
    demuxer->GetNonDelegatingUnknown()->Release();
  }
  EXPECT_TRUE(ApplicationFontFiles("DejaVu Sans").empty());
}

}  // namespace
