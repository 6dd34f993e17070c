// The numbered files of a long recording and the extension the save dialog's choice gets.
#include "ornvis/ui/RecordNaming.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(RecordNaming, NextPartEditsOnlyTheFileNameAndSkipsExistingFiles) {
  struct Case {
    std::string path;
    std::set<std::string> existing;
    std::string want;
  } cases[] = {
      {"/v/clip.mp4", {}, "/v/clip(1).mp4"},
      {"/v/clip(1).mp4", {}, "/v/clip(1).mp4"},  // a new stem "clip" counts again from 1
      {"/v/clip(1).mp4", {"/v/clip(1).mp4"}, "/v/clip(2).mp4"},
      {"/v/a.mp4.b.mp4", {}, "/v/a.b(1).mp4"},
      // Folder names keep their ".mp4" and "(1)".
      {"/x.mp4s/clip.mp4", {}, "/x.mp4s/clip(1).mp4"},
      {"/Videos (1)/clip.mp4", {}, "/Videos (1)/clip(1).mp4"},
      // Parts a user already has are never overwritten.
      {"/v/clip.mp4", {"/v/clip(1).mp4", "/v/clip(2).mp4"}, "/v/clip(3).mp4"},
  };
  for (const Case& c : cases) {
    auto exists = [&](const std::string& p) { return c.existing.count(p) > 0; };
    EXPECT_EQ(NextRecordPartName(c.path, "mp4", 520, exists).value_or("(none)"), c.want) << c.path;
  }
}

TEST(RecordNaming, NoNameWhenTheNumberedNameDoesNotFit) {
  auto none = [](const std::string&) { return false; };
  const std::string path = "/" + std::string(509, 'a') + ".mp4";  // 514 bytes; "(1)" makes it 517 + terminator
  EXPECT_TRUE(NextRecordPartName(path, "mp4", 520, none).has_value());
  const std::string longer = "/" + std::string(513, 'a') + ".mp4";
  EXPECT_FALSE(NextRecordPartName(longer, "mp4", 520, none).has_value());
  EXPECT_FALSE(NextRecordPartName("/v/.mp4", "mp4", 520, none).has_value());
}

TEST(RecordNaming, ChosenPathGetsTheContainersExtension) {
  const struct {
    const char* path;
    const char* format;
    const char* want;
  } cases[] = {
      {"rec.MP4", "mp4", "rec.mp4"}, {"rec", "mp4", "rec.mp4"},         {"clip.mkv", "mkv", "clip.mkv"},
      {"x.mp4", "mkv", "x.mp4.mkv"}, {"a.Mp4", "mp4", "a.Mp4.mp4"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithRecordExtension(c.path, c.format), c.want) << c.path;
}

}  // namespace
