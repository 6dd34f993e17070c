/*
 * Checks the media type class, which wraps AM_MEDIA_TYPE and owns its format block. Copying,
 * assigning and growing must each leave an object with a block of its own, and comparison goes by
 * the content of that block, not its address. Two kinds of comparison are covered: equality, which
 * ignores the sample size and compression fields, and partial matching, where unset GUIDs accept
 * anything.
 */
#include "platform/dshow/core/MediaType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"

namespace {

// A complete RGB24 type; 640 x 480 gives a sample size of 921600 bytes. The header fields not set
// here are zero from the allocation, so two types of the same size have equal format bytes.
CMediaType VideoType(LONG width, LONG height) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB24);
  mt.SetFormatType(&FORMAT_VideoInfo);
  mt.SetSampleSize(static_cast<ULONG>(width * height * 3));
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  return mt;
}

LONG Width(const CMediaType& mt) { return reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->bmiHeader.biWidth; }

}  // namespace

TEST(MediaType, CopiesAreDeepAndIndependent) {
  // Held by pointer so that it can be destroyed before its copies are read.
  auto original = std::make_unique<CMediaType>(VideoType(640, 480));
  CMediaType copied(*original);
  CMediaType assigned;
  assigned = *original;
  // The cast selects construction from the plain structure, a separate path from the copy
  // constructor that must copy the format block as well.
  CMediaType fromPlain(static_cast<const AM_MEDIA_TYPE&>(*original));
  for (CMediaType* copy : {&copied, &assigned, &fromPlain}) {
    EXPECT_NE(copy->Format(), original->Format());
    EXPECT_TRUE(*copy == *original);
  }

  // Changing the copy leaves the original alone ...
  reinterpret_cast<VIDEOINFOHEADER*>(copied.Format())->bmiHeader.biWidth = 1280;
  EXPECT_EQ(Width(*original), 640);
  EXPECT_TRUE(copied != *original);
  // ... and the copies outlive the original (the sanitizer reports a use after free otherwise).
  original.reset();
  EXPECT_EQ(Width(assigned), 640);
  EXPECT_EQ(Width(fromPlain), 640);
  EXPECT_EQ(assigned.FormatLength(), sizeof(VIDEOINFOHEADER));
}

// In both steps the source is the object's own format block. Releasing that block before copying
// from it would lose the width of 320.
TEST(MediaType, AssigningATypeToItselfKeepsItWhole) {
  CMediaType mt = VideoType(320, 240);
  CMediaType& alias = mt;
  mt = alias;
  EXPECT_EQ(Width(mt), 320);
  // The format may also be set from the type's own block.
  ASSERT_TRUE(mt.SetFormat(mt.Format(), mt.FormatLength()));
  EXPECT_EQ(Width(mt), 320);
}

TEST(MediaType, EqualityComparesGuidsAndFormatBytesOnly) {
  const CMediaType base = VideoType(640, 480);
  // One change to a copy of the base type and whether the two still count as equal. The lambdas
  // capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* change;
    void (*apply)(CMediaType&);
    bool equal;
  };
  const Case cases[] = {
      {"nothing", [](CMediaType&) {}, true},
      {"sample size", [](CMediaType& m) { m.SetSampleSize(1); }, true},
      {"temporal compression", [](CMediaType& m) { m.SetTemporalCompression(TRUE); }, true},
      {"subtype", [](CMediaType& m) { m.SetSubtype(&MEDIASUBTYPE_RGB32); }, false},
      {"major type", [](CMediaType& m) { m.SetType(&MEDIATYPE_Audio); }, false},
      {"format type", [](CMediaType& m) { m.SetFormatType(&FORMAT_VideoInfo2); }, false},
      {"format bytes", [](CMediaType& m) { m.Format()[10] ^= 1; }, false},
      {"format length", [](CMediaType& m) { m.ReallocFormatBuffer(m.FormatLength() + 4); }, false},
      {"no format", [](CMediaType& m) { m.ResetFormatBuffer(); }, false},
  };
  for (const Case& c : cases) {
    CMediaType changed(base);
    c.apply(changed);
    EXPECT_EQ(changed == base, c.equal) << c.change;
    // Checked separately because != is an operator of its own and could disagree with ==.
    EXPECT_EQ(changed != base, !c.equal) << c.change;
  }
}

TEST(MediaType, FormatBuffersKeepWhatTheyShould) {
  CMediaType mt;
  EXPECT_EQ(mt.Format(), nullptr);
  BYTE* block = mt.AllocFormatBuffer(8);
  ASSERT_NE(block, nullptr);
  // The last byte of a new block is zero although nothing was written to it.
  EXPECT_EQ(block[7], 0);
  std::memcpy(block, "ABCDEFGH", 8);
  EXPECT_EQ(mt.AllocFormatBuffer(8), block);  // same size: the same block, contents kept

  // Growing from 8 to 12 keeps the first 8 bytes and zeroes the rest. The block may move, so
  // pointers obtained earlier are no longer to be used.
  BYTE* grown = mt.ReallocFormatBuffer(12);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::memcmp(grown, "ABCDEFGH", 8), 0);
  EXPECT_EQ(grown[11], 0);
  BYTE* shrunk = mt.ReallocFormatBuffer(3);
  EXPECT_EQ(std::memcmp(shrunk, "ABC", 3), 0);
  EXPECT_EQ(mt.FormatLength(), 3u);

  mt.ResetFormatBuffer();
  EXPECT_EQ(mt.Format(), nullptr);
  EXPECT_EQ(mt.FormatLength(), 0u);
  // A null source with a length of 4 is refused, and the type stays without a format.
  EXPECT_FALSE(mt.SetFormat(nullptr, 4));
  EXPECT_EQ(mt.FormatLength(), 0u);
}

// A blank type is fixed-size with samples of 1 byte but is not valid, as it has no major type. A
// sample size of 0 stands for variable size.
TEST(MediaType, SampleSizeAndBlankState) {
  CMediaType mt;
  EXPECT_FALSE(mt.IsValid());
  EXPECT_TRUE(mt.IsFixedSize());
  EXPECT_EQ(mt.GetSampleSize(), 1u);
  mt.SetSampleSize(0);
  EXPECT_FALSE(mt.IsFixedSize());
  EXPECT_EQ(mt.GetSampleSize(), 0u);
  mt.SetSampleSize(4096);
  EXPECT_TRUE(mt.IsFixedSize());
  EXPECT_EQ(mt.GetSampleSize(), 4096u);

  CMediaType video = VideoType(2, 2);
  EXPECT_TRUE(video.IsValid());
  // Returns a filled type to the blank state, which includes giving up its format block.
  video.InitMediaType();
  EXPECT_FALSE(video.IsValid());
  EXPECT_EQ(video.Format(), nullptr);
  EXPECT_EQ(video.GetSampleSize(), 1u);
}

// The full type is matched against each partial one, where a GUID left at GUID_NULL matches
// anything.
TEST(MediaType, PartialTypesMatchOnWhatTheySpecify) {
  const CMediaType full = VideoType(640, 480);
  struct Case {
    const char* partial;
    CMediaType type;
    bool matches;
  };
  CMediaType anything;
  CMediaType videoOnly(&MEDIATYPE_Video);
  CMediaType audioOnly(&MEDIATYPE_Audio);
  CMediaType rgb32;
  rgb32.SetSubtype(&MEDIASUBTYPE_RGB32);
  CMediaType otherSize = VideoType(320, 240);
  // Clearing the subtype leaves major type and format type equal, so the mismatch can only come
  // from the format block, 320 x 240 against 640 x 480.
  otherSize.SetSubtype(&GUID_NULL);
  // The vector relocates its cases as it grows, so each stored type needs a format block of its
  // own.
  std::vector<Case> cases;
  cases.push_back({"anything", anything, true});
  cases.push_back({"video", videoOnly, true});
  cases.push_back({"audio", audioOnly, false});
  cases.push_back({"rgb32", rgb32, false});
  cases.push_back({"the same type", full, true});
  cases.push_back({"a format of another size", otherSize, false});
  for (const Case& c : cases) {
    EXPECT_EQ(full.MatchesPartial(&c.type) != FALSE, c.matches) << c.partial;
  }
  EXPECT_TRUE(anything.IsPartiallySpecified());
  // Naming a major type is not enough to make a type complete.
  EXPECT_TRUE(videoOnly.IsPartiallySpecified());
  EXPECT_FALSE(full.IsPartiallySpecified());
}
