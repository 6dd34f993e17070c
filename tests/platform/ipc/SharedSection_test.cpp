/*
 * These tests pin down how long a CSharedSection object lives and what size it has. A name, a
 * handle and a mapped view are independent: the name outlasts the handles, a view outlasts the
 * handle that made it, and CreateNew puts a fresh object under the name while old views keep the
 * previous one. Views are unmapped through a static call with their size, as the handle may be
 * gone by then.
 */
#include "platform/ipc/SharedSection.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/platform/ipc/ShmTestNames.h"

TEST(SharedSection, NewSectionIsZeroFilledAndOfTheAskedSize) {
  ShmNames names;
  const std::string name = names.Make("s");
  EXPECT_EQ(CSharedSection::OpenExisting(name), nullptr);
  auto section = CSharedSection::CreateNew(name, 5000);
  ASSERT_NE(section, nullptr);
  // 5000 is not a multiple of the page size, so this fails if the size is reported rounded up to
  // whole pages.
  EXPECT_EQ(section->RealSize(), 5000u);
  BYTE* view = section->Map(0, 5000, true);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(std::all_of(view, view + 5000, [](BYTE b) { return b == 0; }));
  CSharedSection::Unmap(view, 5000);
}

TEST(SharedSection, ViewKeepsTheMemoryAfterTheHandleIsClosed) {
  ShmNames names;
  const std::string name = names.Make("s");
  BYTE* view = nullptr;
  {
    auto section = CSharedSection::CreateNew(name, 64);
    ASSERT_NE(section, nullptr);
    view = section->Map(0, 64, true);
    ASSERT_NE(view, nullptr);
  }
  // The section handle was closed at the end of the block above, so this write relies on the view
  // alone.
  std::memset(view, 0x5A, 64);
  auto again = CSharedSection::OpenExisting(name);
  ASSERT_NE(again, nullptr);
  BYTE* second = again->Map(0, 64, false);
  ASSERT_NE(second, nullptr);
  // The last byte of the 64 written through the first view, seen here through a new handle and
  // mapping.
  EXPECT_EQ(second[63], 0x5A);
  CSharedSection::Unmap(second, 64);
  CSharedSection::Unmap(view, 64);
}

// A reader that still maps the old, larger section must be able to read all of it after the writer
// replaced it by a smaller one: shrinking the object in place would make that read a SIGBUS.
TEST(SharedSection, ReplacingNeverShrinksWhatAReaderMaps) {
  ShmNames names;
  const std::string name = names.Make("s");
  // 12388 bytes, which reaches into a fourth page of 4096. The last byte therefore lies far beyond
  // the first page, the only one a 40-byte object would have.
  constexpr std::size_t kOld = 3 * 4096 + 100;
  auto writer = CSharedSection::CreateNew(name, kOld);
  ASSERT_NE(writer, nullptr);
  BYTE* writerView = writer->Map(0, kOld, true);
  ASSERT_NE(writerView, nullptr);
  std::memset(writerView, 0x77, kOld);

  auto reader = CSharedSection::OpenExisting(name);
  ASSERT_NE(reader, nullptr);
  BYTE* oldView = reader->Map(0, reader->RealSize(), false);
  ASSERT_NE(oldView, nullptr);
  // With the reader's handle closed, its view is all that ties it to the old object.
  reader.reset();

  auto replaced = CSharedSection::CreateNew(name, 40);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->RealSize(), 40u);
  EXPECT_EQ(oldView[kOld - 1], 0x77);
  // Opening by name now finds the replacement, while oldView still shows the old contents.
  EXPECT_EQ(CSharedSection::OpenExisting(name)->RealSize(), 40u);

  CSharedSection::Unmap(oldView, kOld);
  CSharedSection::Unmap(writerView, kOld);
}

TEST(SharedSection, CreatingOverAStaleObjectGivesTheNewSize) {
  ShmNames names;
  const std::string name = names.Make("s");
  // The returned handle is a temporary and closes at the end of this statement, but the named
  // object of 100000 bytes remains.
  ASSERT_NE(CSharedSection::CreateNew(name, 100000), nullptr);  // left behind, as after a crash
  auto section = CSharedSection::CreateNew(name, 32);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->RealSize(), 32u);
  EXPECT_EQ(CSharedSection::OpenExisting(name)->RealSize(), 32u);
}

TEST(SharedSection, ReadOnlyHandleGivesNoWritableView) {
  ShmNames names;
  const std::string name = names.Make("s");
  ASSERT_NE(CSharedSection::CreateNew(name, 4096), nullptr);
  auto reader = CSharedSection::OpenExisting(name);
  ASSERT_NE(reader, nullptr);
  // OpenExisting gives a read-only handle unless its second argument is true, and asking such a
  // handle for a writable view must return null.
  EXPECT_EQ(reader->Map(0, 4096, true), nullptr);
  auto writable = CSharedSection::OpenExisting(name, true);
  BYTE* view = writable->Map(0, 4096, true);
  EXPECT_NE(view, nullptr);
  CSharedSection::Unmap(view, 4096);
}

TEST(SharedSection, UnusableRequestsFailCleanly) {
  ShmNames names;
  EXPECT_EQ(CSharedSection::CreateNew("", 10), nullptr);
  // A usable name, so the refusal here is due to the size of zero.
  EXPECT_EQ(CSharedSection::CreateNew(names.Make("s"), 0), nullptr);
  EXPECT_EQ(CSharedSection::OpenExisting("a/b"), nullptr);
}
