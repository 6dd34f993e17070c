#include "splitter/MatroskaEditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

namespace {

// A small EBML writer: every size is written in 8 bytes, so an element's length never depends on the numbers
// inside it and SeekHead positions can be filled in after the layout is known.
using Bytes = std::vector<std::uint8_t>;

Bytes Id(std::uint32_t id) {
  Bytes out;
  for (int shift = 24; shift >= 0; shift -= 8)
    if (id >> shift || !out.empty()) out.push_back(static_cast<std::uint8_t>(id >> shift));
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes SizeField(std::uint64_t size) {
  Bytes out{0x01};
  for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  return out;
}

const Bytes kUnknownSize{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

Bytes El(std::uint32_t id, const Bytes& payload) { return Concat({Id(id), SizeField(payload.size()), payload}); }

Bytes Uint(std::uint32_t id, std::uint64_t value) {
  Bytes payload;
  for (int shift = 56; shift >= 0; shift -= 8) payload.push_back(static_cast<std::uint8_t>(value >> shift));
  return El(id, payload);
}

Bytes Str(std::uint32_t id, const std::string& text) { return El(id, Bytes(text.begin(), text.end())); }

Bytes Atom(std::uint64_t uid, std::uint64_t startNs, const char* title, std::int64_t endNs = -1) {
  return El(0xB6, Concat({Uint(0x73C4, uid), Uint(0x91, startNs), endNs >= 0 ? Uint(0x92, endNs) : Bytes{},
                       El(0x80, Concat({Str(0x85, title), Str(0x437C, "eng")}))}));
}

constexpr std::uint64_t kSecond = 1000000000;

// Two editions in the file's order, the second the default, and an ordered one; with the odd atoms a
// file may carry: one without a start (no chapter), one whose start no signed time holds, a title padded with
// zero bytes, a nested chapter (not one of the edition's own).
Bytes ChaptersElement() {
  const Bytes first = El(0x45B9, Concat({Uint(0x45BC, 11), El(0x4520, Str(0x4521, "Theatrical")),
                                      Atom(101, 0, "Intro", kSecond), Atom(102, kSecond, "Rest"),
                                      El(0xB6, Concat({Uint(0x73C4, 103), Str(0x85, "no start")})),
                                      Atom(104, ~std::uint64_t{0}, "too late")}));
  const Bytes withNested = El(0xB6, Concat({Uint(0x73C4, 201), Uint(0x91, 0), El(0x80, Str(0x85, std::string("A\0\0", 3))),
                                         Atom(299, kSecond / 4, "inside A")}));
  const Bytes second = El(0x45B9, Concat({Uint(0x45BC, 12), Uint(0x45DB, 1), withNested, Atom(202, kSecond / 2, "B"),
                                       Atom(203, 3 * kSecond / 2, "C")}));
  const Bytes ordered = El(0x45B9, Concat({Uint(0x45DD, 1), Atom(301, kSecond, "Late", 2 * kSecond),
                                        Atom(302, 0, "Early", kSecond)}));
  return El(0x1043A770, Concat({first, second, ordered}));
}

const char* const kExpected =
    "Theatrical default=0 ordered=0: 101 0..1000000000 Intro; 102 1000000000..-1 Rest;\n"
    " default=1 ordered=0: 201 0..-1 A; 202 500000000..-1 B; 203 1500000000..-1 C;\n"
    " default=0 ordered=1: 301 1000000000..2000000000 Late; 302 0..1000000000 Early;\n";

std::string Describe(const std::vector<MatroskaEdition>& editions) {
  std::ostringstream out;
  for (const MatroskaEdition& e : editions) {
    out << e.title << " default=" << e.flagDefault << " ordered=" << e.ordered << ":";
    for (const MatroskaChapterAtom& c : e.chapters)
      out << " " << c.uid << " " << c.startNs << ".." << c.endNs << " " << c.title << ";";
    out << "\n";
  }
  return out.str();
}

const Bytes kEbmlHeader = El(0x1A45DFA3, Str(0x4282, "matroska"));
const Bytes kCluster = El(0x1F43B675, Uint(0xE7, 0));
constexpr std::uint32_t kChaptersId = 0x1043A770, kSeekHeadId = 0x114D9B74;

// A child of the Segment, made from where every child lies (positions count from the Segment's data).
using Offsets = std::vector<std::uint64_t>;
using Child = std::function<Bytes(const Offsets&)>;

Child Fixed(const Bytes& bytes) {
  return [bytes](const Offsets&) { return bytes; };
}

// A SeekHead naming the child at index `child` as an element of id `target`.
Child SeekHeadTo(std::uint32_t target, std::size_t child) {
  return [=](const Offsets& at) {
    return El(kSeekHeadId, El(0x4DBB, Concat({El(0x53AB, Id(target)), Uint(0x53AC, at[child])})));
  };
}

Bytes File(const std::vector<Child>& children, bool unknownSize = false) {
  Offsets at(children.size(), 0);
  std::uint64_t next = 0;
  for (std::size_t k = 0; k < children.size(); ++k) {  // sizes never depend on positions
    at[k] = next;
    next += children[k](Offsets(children.size(), 0)).size();
  }
  Bytes body;
  for (const Child& child : children) body = Concat({body, child(at)});
  const Bytes segment = Concat({Id(0x18538067), unknownSize ? kUnknownSize : SizeField(body.size()), body});
  return Concat({kEbmlHeader, El(0xEC, Bytes(3)), segment});
}

struct ReadLog {
  std::size_t largestRead = 0;
  int reads = 0;
};

// Reads from exactly the file's bytes, so the address sanitizer sees any read past them.
std::vector<MatroskaEdition> ReadFrom(const Bytes& file, ReadLog* log = nullptr) {
  return ReadMatroskaEditions([&](std::int64_t offset, std::uint8_t* buffer, std::size_t size) -> std::size_t {
    if (log) {
      log->largestRead = std::max(log->largestRead, size);
      ++log->reads;
    }
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= file.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, file.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, file.data() + offset, n);
    return n;
  });
}

TEST(MatroskaEditionsTest, EditionsAreFoundWhereverTheSegmentKeepsThem) {
  const Child chapters = Fixed(ChaptersElement()), cluster = Fixed(kCluster);
  const struct {
    const char* layout;
    Bytes file;
  } rows[] = {
      {"before the clusters", File({Fixed(El(0xEC, Bytes(5))), chapters, cluster})},
      {"in a Segment of unknown size", File({chapters, cluster}, true)},
      {"after the clusters, named by the SeekHead", File({SeekHeadTo(kChaptersId, 2), cluster, chapters})},
      {"named by a second SeekHead at the end",
       File({SeekHeadTo(kSeekHeadId, 3), cluster, chapters, SeekHeadTo(kChaptersId, 2)})},
  };
  for (const auto& row : rows) EXPECT_EQ(Describe(ReadFrom(row.file)), kExpected) << row.layout;
}

TEST(MatroskaEditionsTest, EveryCutOfTheFileGivesAllTheEditionsOrNone) {
  const Bytes file = File({SeekHeadTo(kChaptersId, 2), Fixed(kCluster), Fixed(ChaptersElement())});
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    const std::string found = Describe(ReadFrom(Bytes(file.begin(), file.begin() + cut)));
    EXPECT_TRUE(found.empty() || found == kExpected) << "cut at " << cut;
  }
  // The Chapters element alone, cut anywhere: the editions whole before the cut, and nothing read past it.
  const Bytes element = ChaptersElement();
  const std::size_t header = 4 + 8;
  for (std::size_t cut = header; cut <= element.size(); ++cut) {
    const Bytes payload(element.begin() + header, element.begin() + cut);
    EXPECT_LE(ParseMatroskaChapters(payload.data(), payload.size()).size(), 3u);
  }
}

TEST(MatroskaEditionsTest, SizesAndPositionsFromTheFileAreNeverTrusted) {
  const Bytes chapters = ChaptersElement();
  Bytes huge = chapters;  // the Chapters element claims 2^55 bytes
  huge[5] = 0x80;
  const Bytes unknown = Concat({Id(kChaptersId), kUnknownSize, Bytes(chapters.begin() + 12, chapters.end())});
  Bytes voids;  // empty Void elements, more than a Segment starts with
  for (int i = 0; i < 300; ++i) voids = Concat({voids, Bytes{0xEC, 0x80}});
  Bytes deep = Str(0x85, "x");  // chapters nested far deeper than any real file's
  for (int i = 0; i < 2000; ++i) deep = El(0xB6, deep);
  const Child cluster = Fixed(kCluster);
  const struct {
    const char* what;
    Bytes file;
  } rows[] = {
      {"a Chapters element larger than any real one", File({Fixed(huge), cluster})},
      {"a Chapters element of unknown size", File({Fixed(unknown)})},
      {"an empty Chapters element", File({Fixed(El(kChaptersId, {})), cluster})},
      {"a SeekHead that names itself", File({SeekHeadTo(kSeekHeadId, 0), cluster})},
      {"SeekHeads that name each other", File({SeekHeadTo(kSeekHeadId, 2), cluster, SeekHeadTo(kSeekHeadId, 0)})},
      {"a position past any file",
       File({Fixed(El(kSeekHeadId, El(0x4DBB, Concat({El(0x53AB, Id(kChaptersId)), Uint(0x53AC, ~0ull >> 1)})))), cluster})},
      {"an id longer than four bytes", Concat({kEbmlHeader, Bytes{0x08, 0x11, 0x22, 0x33, 0x44, 0x81, 0x00}})},
      {"a size whose first byte is zero", Concat({kEbmlHeader, Bytes{0x18, 0x53, 0x80, 0x67, 0x00, 0x81}})},
      {"no EBML header", chapters},
      {"many elements before the Chapters", File({Fixed(voids), Fixed(chapters)})},
      {"chapters nested thousands deep", File({Fixed(El(kChaptersId, El(0x45B9, deep))), cluster})},
  };
  for (const auto& row : rows) {
    ReadLog log;
    const std::vector<MatroskaEdition> editions = ReadFrom(row.file, &log);
    EXPECT_LE(log.largestRead, std::size_t{1} << 20) << row.what;
    EXPECT_LT(log.reads, 600) << row.what;
    for (const MatroskaEdition& e : editions) EXPECT_TRUE(e.chapters.empty()) << row.what;
  }
}

}  // namespace
