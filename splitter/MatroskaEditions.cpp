#include "splitter/MatroskaEditions.h"

#include <algorithm>
#include <limits>

namespace {

// Element ids, with their length marker bits as Matroska writes them.
constexpr std::uint32_t kEbmlHeader = 0x1A45DFA3, kSegment = 0x18538067, kSeekHead = 0x114D9B74;
constexpr std::uint32_t kSeek = 0x4DBB, kSeekId = 0x53AB, kSeekPosition = 0x53AC, kCluster = 0x1F43B675;
constexpr std::uint32_t kChapters = 0x1043A770, kEditionEntry = 0x45B9, kEditionFlagDefault = 0x45DB;
constexpr std::uint32_t kEditionFlagOrdered = 0x45DD, kEditionDisplay = 0x4520, kEditionString = 0x4521;
constexpr std::uint32_t kChapterAtom = 0xB6, kChapterUid = 0x73C4, kChapterTimeStart = 0x91;
constexpr std::uint32_t kChapterTimeEnd = 0x92, kChapterDisplay = 0x80, kChapString = 0x85;

// What a file may make us read or keep. Real Chapters elements are a few kilobytes.
constexpr std::size_t kMaxChaptersBytes = 1 << 20;
constexpr std::size_t kMaxSeekHeadBytes = 64 << 10;
constexpr int kMaxTopLevelElements = 16;   // before the Segment (EBML header, Void, CRC)
constexpr int kMaxLevel1Elements = 256;    // of the Segment, before the first Cluster
constexpr int kMaxSeekHeads = 4;
constexpr std::size_t kMaxChapterLookups = 8;  // SeekHead entries naming Chapters that are tried
constexpr std::size_t kMaxEditions = 256;
constexpr std::size_t kMaxChaptersPerEdition = 4096;
constexpr std::size_t kMaxHeaderBytes = 12;  // a 4-byte id and an 8-byte size

struct ElementHeader {
  std::uint32_t id = 0;
  std::uint64_t size = 0;
  std::size_t headerBytes = 0;
  bool unknownSize = false;  // all value bits set: the element runs to the end of its parent
};

// One EBML variable-length number: its length is one plus the count of leading zero bits of the first byte.
// Ids keep their marker bit, sizes lose it. False when the bytes end first or the length is out of range.
bool ReadVint(const std::uint8_t* p, std::size_t avail, std::size_t maxBytes, bool keepMarker, std::uint64_t* value,
              std::size_t* bytes, bool* allOnes) {
  if (avail == 0 || p[0] == 0) return false;
  std::size_t length = 1;
  while (!(p[0] & (0x80 >> (length - 1)))) ++length;
  if (length > maxBytes || length > avail) return false;
  const unsigned valueBits = 0xFFu >> length;
  std::uint64_t v = keepMarker ? p[0] : (p[0] & valueBits);
  bool ones = (p[0] & valueBits) == valueBits;
  for (std::size_t i = 1; i < length; ++i) {
    v = (v << 8) | p[i];
    ones = ones && p[i] == 0xFF;
  }
  *value = v;
  *bytes = length;
  *allOnes = ones;
  return true;
}

bool ReadHeader(const std::uint8_t* p, std::size_t avail, ElementHeader* h) {
  std::uint64_t id = 0;
  std::size_t idBytes = 0, sizeBytes = 0;
  bool ignored = false;
  if (!ReadVint(p, avail, 4, true, &id, &idBytes, &ignored)) return false;
  if (!ReadVint(p + idBytes, avail - idBytes, 8, false, &h->size, &sizeBytes, &h->unknownSize)) return false;
  h->id = static_cast<std::uint32_t>(id);
  h->headerBytes = idBytes + sizeBytes;
  return true;
}

// Calls f(id, payload, size) for each child in a buffer; stops at the first child that is damaged, of unknown
// size or longer than what is left, so nothing past the buffer is ever read.
template <class F>
void ForEachChild(const std::uint8_t* data, std::size_t size, F&& f) {
  std::size_t at = 0;
  while (at < size) {
    ElementHeader h;
    if (!ReadHeader(data + at, size - at, &h) || h.unknownSize) return;
    at += h.headerBytes;
    if (h.size > size - at) return;
    f(h.id, data + at, static_cast<std::size_t>(h.size));
    at += static_cast<std::size_t>(h.size);
  }
}

// An unsigned integer element: at most 8 bytes, big-endian; an empty one is 0.
bool ReadUnsigned(const std::uint8_t* p, std::size_t size, std::uint64_t* value) {
  if (size > 8) return false;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v = (v << 8) | p[i];
  *value = v;
  return true;
}

// A time in nanoseconds that a signed 64-bit number holds; false for anything else.
bool ReadTime(const std::uint8_t* p, std::size_t size, std::int64_t* ns) {
  std::uint64_t v = 0;
  if (!ReadUnsigned(p, size, &v) || v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return false;
  *ns = static_cast<std::int64_t>(v);
  return true;
}

// UTF-8 strings may be padded with zero bytes.
std::string ReadString(const std::uint8_t* p, std::size_t size) {
  const std::uint8_t* end = std::find(p, p + size, 0);
  return std::string(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
}

bool ReadFlag(const std::uint8_t* p, std::size_t size) {
  std::uint64_t v = 0;
  return ReadUnsigned(p, size, &v) && v != 0;
}

// The first display string of a display element (EditionDisplay or ChapterDisplay).
std::string FirstDisplayString(const std::uint8_t* data, std::size_t size, std::uint32_t stringId) {
  std::string text;
  bool found = false;
  ForEachChild(data, size, [&](std::uint32_t id, const std::uint8_t* p, std::size_t n) {
    if (id == stringId && !found) {
      text = ReadString(p, n);
      found = true;
    }
  });
  return text;
}

// An atom without a start time is no chapter.
bool ParseChapterAtom(const std::uint8_t* data, std::size_t size, MatroskaChapterAtom* atom) {
  bool haveStart = false, haveTitle = false;
  ForEachChild(data, size, [&](std::uint32_t id, const std::uint8_t* p, std::size_t n) {
    if (id == kChapterUid) ReadUnsigned(p, n, &atom->uid);
    if (id == kChapterTimeStart) haveStart = ReadTime(p, n, &atom->startNs);
    if (id == kChapterTimeEnd && !ReadTime(p, n, &atom->endNs)) atom->endNs = -1;
    if (id == kChapterDisplay && !haveTitle) {
      atom->title = FirstDisplayString(p, n, kChapString);
      haveTitle = true;
    }
  });
  return haveStart;
}

MatroskaEdition ParseEdition(const std::uint8_t* data, std::size_t size) {
  MatroskaEdition edition;
  bool haveTitle = false;
  ForEachChild(data, size, [&](std::uint32_t id, const std::uint8_t* p, std::size_t n) {
    if (id == kEditionFlagDefault) edition.flagDefault = ReadFlag(p, n);
    if (id == kEditionFlagOrdered) edition.ordered = ReadFlag(p, n);
    if (id == kEditionDisplay && !haveTitle) {
      edition.title = FirstDisplayString(p, n, kEditionString);
      haveTitle = true;
    }
    MatroskaChapterAtom atom;
    if (id == kChapterAtom && edition.chapters.size() < kMaxChaptersPerEdition && ParseChapterAtom(p, n, &atom))
      edition.chapters.push_back(std::move(atom));
  });
  return edition;
}

// Reads an element header at an absolute offset; false past the end or for a damaged header.
bool HeaderAt(const MatroskaReadAt& readAt, std::int64_t offset, ElementHeader* h) {
  std::uint8_t bytes[kMaxHeaderBytes];
  const std::size_t got = readAt(offset, bytes, sizeof bytes);
  return ReadHeader(bytes, std::min(got, sizeof bytes), h);
}

// The payload of an element whose header is at offset, when it is no larger than limit.
bool PayloadAt(const MatroskaReadAt& readAt, std::int64_t offset, const ElementHeader& h, std::size_t limit,
               std::vector<std::uint8_t>* payload) {
  if (h.unknownSize || h.size > limit) return false;
  payload->resize(static_cast<std::size_t>(h.size));
  if (payload->empty()) return true;  // nothing to read, and no buffer to read it into
  return readAt(offset + static_cast<std::int64_t>(h.headerBytes), payload->data(), payload->size()) == payload->size();
}

// The offset after an element, or -1 when it would pass what a file offset can hold.
std::int64_t After(std::int64_t offset, const ElementHeader& h) {
  if (h.unknownSize) return -1;
  const std::uint64_t room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - offset);
  if (h.headerBytes > room || h.size > room - h.headerBytes) return -1;
  return offset + static_cast<std::int64_t>(h.headerBytes + h.size);
}

// The segment positions a SeekHead gives for Chapters and for further SeekHeads.
void ReadSeekHead(const std::vector<std::uint8_t>& payload, std::vector<std::uint64_t>* chapters,
                  std::vector<std::uint64_t>* seekHeads) {
  ForEachChild(payload.data(), payload.size(), [&](std::uint32_t id, const std::uint8_t* p, std::size_t n) {
    if (id != kSeek) return;
    std::uint64_t target = 0, position = 0;
    bool haveTarget = false, havePosition = false;
    ForEachChild(p, n, [&](std::uint32_t child, const std::uint8_t* q, std::size_t m) {
      if (child == kSeekId) haveTarget = ReadUnsigned(q, m, &target);
      if (child == kSeekPosition) havePosition = ReadUnsigned(q, m, &position);
    });
    if (!haveTarget || !havePosition) return;
    if (target == kChapters) chapters->push_back(position);
    if (target == kSeekHead) seekHeads->push_back(position);
  });
}

// The Segment's data start and end (end -1 when its size is unknown); false when the file has none.
bool FindSegment(const MatroskaReadAt& readAt, std::int64_t* start, std::int64_t* end) {
  ElementHeader h;
  if (!HeaderAt(readAt, 0, &h) || h.id != kEbmlHeader) return false;
  std::int64_t at = 0;
  for (int i = 0; i < kMaxTopLevelElements && at >= 0 && HeaderAt(readAt, at, &h); ++i) {
    if (h.id == kSegment) {
      *start = at + static_cast<std::int64_t>(h.headerBytes);
      *end = After(at, h);
      return true;
    }
    at = After(at, h);
  }
  return false;
}

}  // namespace

std::vector<MatroskaEdition> ParseMatroskaChapters(const std::uint8_t* data, std::size_t size) {
  std::vector<MatroskaEdition> editions;
  ForEachChild(data, size, [&](std::uint32_t id, const std::uint8_t* p, std::size_t n) {
    if (id == kEditionEntry && editions.size() < kMaxEditions) editions.push_back(ParseEdition(p, n));
  });
  return editions;
}

std::vector<MatroskaEdition> ReadMatroskaEditions(const MatroskaReadAt& readAt) {
  std::int64_t segStart = 0, segEnd = -1;
  if (!FindSegment(readAt, &segStart, &segEnd)) return {};
  std::vector<std::uint8_t> payload;
  auto chaptersAt = [&](std::int64_t offset, std::vector<MatroskaEdition>* editions) {
    ElementHeader h;
    if (!HeaderAt(readAt, offset, &h) || h.id != kChapters) return false;
    if (!PayloadAt(readAt, offset, h, kMaxChaptersBytes, &payload)) return false;
    *editions = ParseMatroskaChapters(payload.data(), payload.size());
    return true;
  };

  // The level-1 elements before the first Cluster: the Chapters element itself, or SeekHeads that point to it.
  std::vector<std::uint64_t> chapterPositions, seekHeadPositions;
  int seekHeadsRead = 0;
  std::int64_t at = segStart;
  std::vector<MatroskaEdition> editions;
  for (int i = 0; i < kMaxLevel1Elements && at >= 0 && (segEnd < 0 || at < segEnd); ++i) {
    ElementHeader h;
    if (!HeaderAt(readAt, at, &h) || h.id == kCluster) break;
    if (h.id == kChapters) return chaptersAt(at, &editions) ? editions : std::vector<MatroskaEdition>{};
    if (h.id == kSeekHead && seekHeadsRead < kMaxSeekHeads && PayloadAt(readAt, at, h, kMaxSeekHeadBytes, &payload)) {
      ++seekHeadsRead;
      ReadSeekHead(payload, &chapterPositions, &seekHeadPositions);
    }
    at = After(at, h);
  }
  // SeekHeads found only through another SeekHead (usually one at the end of the file).
  for (std::size_t k = 0; k < seekHeadPositions.size() && seekHeadsRead < kMaxSeekHeads; ++k) {
    if (seekHeadPositions[k] > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - segStart))
      continue;
    const std::int64_t offset = segStart + static_cast<std::int64_t>(seekHeadPositions[k]);
    ElementHeader h;
    if (!HeaderAt(readAt, offset, &h) || h.id != kSeekHead) continue;
    if (!PayloadAt(readAt, offset, h, kMaxSeekHeadBytes, &payload)) continue;
    ++seekHeadsRead;
    ReadSeekHead(payload, &chapterPositions, &seekHeadPositions);
  }
  if (chapterPositions.size() > kMaxChapterLookups) chapterPositions.resize(kMaxChapterLookups);
  for (std::uint64_t position : chapterPositions) {
    if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - segStart)) continue;
    if (chaptersAt(segStart + static_cast<std::int64_t>(position), &editions)) return editions;
  }
  return {};
}
