#pragma once
// The editions of a Matroska file, read from its own Chapters element. The stock library merges the chapters
// of every edition into one list and names none of them, so the splitter reads that one element itself: the
// EBML header, the Segment, its first level-1 elements and SeekHead entries lead to it, and every size, count
// and depth read from the file is bounded before anything is allocated for it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MatroskaChapterAtom {
  std::uint64_t uid = 0;
  std::int64_t startNs = 0;
  std::int64_t endNs = -1;  // -1: the file gives no end
  std::string title;        // UTF-8, the first display string; empty when none
};

struct MatroskaEdition {
  std::string title;  // UTF-8, the first edition display string; empty when none
  bool flagDefault = false;
  // Its chapters play in their own order (and may come from other segments), not in the file's order.
  bool ordered = false;
  std::vector<MatroskaChapterAtom> chapters;  // the edition's top-level chapters, in file order
};

// Reads up to size bytes (never 0) at an absolute offset of the file; returns how many it read (0 at the end
// or on error).
using MatroskaReadAt = std::function<std::size_t(std::int64_t offset, std::uint8_t* buffer, std::size_t size)>;

// Every edition of the file, in file order; empty when the file is not Matroska, has no Chapters element
// where the Segment's first elements or its SeekHead point, or that element is damaged or too large.
std::vector<MatroskaEdition> ReadMatroskaEditions(const MatroskaReadAt& readAt);

// The editions of a Chapters element's payload (the bytes after its id and size).
std::vector<MatroskaEdition> ParseMatroskaChapters(const std::uint8_t* data, std::size_t size);
