#pragma once
// What the library's MP4/MOV reader will index for a whole file, counted from the file's own boxes before the
// reader sees them, against what the file can really hold.
//
// The reader makes one index entry (about 27 bytes with its copy of the time offset) for every sample that a
// track's tables declare, and one for every sample of every fragment's run, before it reads a sample and
// without asking the open's interrupt callback: a few KB whose tables declare a hundred million samples cost
// it gigabytes and minutes. It also finds tables wherever its box walk reaches them (a track nested in user
// data, a size table among a sample description's extensions, a track after the movie box, a compressed
// movie box), so every box it would parse is counted, not only the usual places.
//
// A real sample takes at least a byte of the file, and a real table holds the entries it declares. So a file
// fits when every table holds its entries, the samples of all its tracks and fragments together are no more
// than its bytes (plus a small allowance for tiny files), and the whole stays below what a few hundred MB of
// index can hold.
#include <cstdint>
#include <vector>

#include "splitter/Mp4Boxes.h"

// At most this many samples over the whole file: about 270 MB of the reader's index, a day of 60 fps video
// with its sound.
inline constexpr std::uint64_t kMp4MaxSamples = 10000000;
// Samples a file may declare beyond one per byte of it.
inline constexpr std::uint64_t kMp4SampleAllowance = 65536;
// Table entries (and boxes) the reader may load over the whole file.
inline constexpr std::uint64_t kMp4MaxTableEntries = 32000000;
// Bytes of compressed movie boxes the reader may inflate, over the whole file.
inline constexpr std::uint64_t kMp4MaxInflatedBytes = 64u << 20;

// The budget of one file, filled top-level box by top-level box in file order.
class CMp4OpenBudget {
 public:
  // Counts what the reader takes from this top-level box; `read` reaches at least the box's bytes. False once
  // the file can no longer fit (then it stays false).
  bool AddTopLevelBox(const Mp4ReadAt& read, const Mp4Box& box);
  // Whether what was counted fits a file of `fileBytes` bytes.
  bool Fits(std::uint64_t fileBytes) const { return !m_refused && m_samples <= fileBytes + kMp4SampleAllowance; }
  std::uint64_t Samples() const { return m_samples; }

  struct Track;

 private:
  bool Walk(const Mp4ReadAt& read, std::uint64_t from, std::uint64_t end, int depth);
  bool Visit(const Mp4ReadAt& read, const Mp4Box& box, int depth);
  bool VisitMeta(const Mp4ReadAt& read, const Mp4Box& box, int depth);
  bool SearchSampleDescriptions(const Mp4ReadAt& read, const Mp4Box& box, int depth);
  bool Inflate(const Mp4ReadAt& read, const Mp4Box& box, int depth);
  bool CountTable(const Mp4ReadAt& read, const Mp4Box& box);
  bool AddSamples(std::uint64_t samples);
  bool AddEntries(std::uint64_t entries);
  bool Refuse() { return !(m_refused = true); }

  bool m_refused = false;
  bool m_searching = false;  // within a search of sample descriptions
  std::uint64_t m_samples = 0;
  std::uint64_t m_entries = 0;
  std::uint64_t m_inflated = 0;
  std::vector<Track*> m_tracks;  // the tracks being walked, innermost last
};

// Whether the reader parses what a top-level box of this type holds (it skips the rest); `firstChild` is the
// type of the box's first child, or null when unknown (a free box holding a movie header is parsed as one).
bool Mp4TopLevelBoxIsParsed(const Mp4Box& box, const char* firstChild);

// True for a file of `fileSize` bytes whose boxes fit (and for one that is not an MP4/MOV file at all: nothing
// to count); false when a table declares more entries than its box holds or the file declares more samples than
// it can hold.
bool Mp4SampleTablesFitFile(const Mp4ReadAt& read, std::uint64_t fileSize);
