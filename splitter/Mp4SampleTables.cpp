#include "splitter/Mp4SampleTables.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// Boxes whose children the reader walks as boxes (it parses the children of a free box that starts with a
// movie header as a movie).
constexpr const char* kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "dinf", "edts", "udta", "mvex",
                                       "moof", "traf", "tref", "sinf", "schi", "mfra", "ilst", "wave"};
// Boxes the reader acts on at any depth, besides the containers: tables, the handler that tells a sound
// track, and the boxes it reads in ways of their own.
constexpr const char* kActedOn[] = {"stts", "ctts", "stsc", "stco", "co64", "stss", "stps", "sbgp", "stsz", "stz2",
                                    "trun", "tfra", "saiz", "senc", "hdlr", "meta", "stsd", "cmov", "free", "hoov"};
// The reader refuses boxes nested deeper than this.
constexpr int kMaxDepth = 10;
// The fewest sound samples one index entry of a raw sound track covers (a GSM frame); usually 1024.
constexpr std::uint64_t kFewestSamplesPerEntry = 160;
// Sample descriptions are a few hundred bytes; searching more than this is not worth a real file.
constexpr std::uint64_t kMaxSampleDescriptions = 16u << 20;
constexpr std::size_t kChunk = 64 * 1024;

bool IsOneOf(const char* type, const char* const* types, std::size_t count) {
  return std::any_of(types, types + count, [&](const char* t) { return std::memcmp(type, t, 4) == 0; });
}
template <std::size_t N>
bool IsOneOf(const char* type, const char* const (&types)[N]) {
  return IsOneOf(type, types, N);
}

// Fields as the reader takes them: from wherever the box says, past its end if it is too short, with zeros past
// the end of the file.
void ReadFields(const Mp4ReadAt& read, std::uint64_t at, unsigned char* out, std::size_t n) {
  if (read(at, out, n)) return;
  std::size_t i = 0;
  while (i < n && read(at + i, out + i, 1)) ++i;
  std::memset(out + i, 0, n - i);
}

// Calls `each` with every entry of a table that the box holds; true (nothing to count) when they cannot be read.
template <class Each>
bool ForEachEntry(const Mp4ReadAt& read, std::uint64_t at, std::uint64_t entries, std::size_t entryBytes, Each each) {
  std::vector<unsigned char> chunk;
  for (std::uint64_t done = 0; done < entries;) {
    const std::uint64_t n = std::min<std::uint64_t>(entries - done, kChunk / entryBytes);
    chunk.resize(static_cast<std::size_t>(n * entryBytes));
    if (!read(at + done * entryBytes, chunk.data(), chunk.size())) return true;
    for (std::uint64_t i = 0; i < n; ++i) each(&chunk[i * entryBytes]);
    done += n;
  }
  return true;
}

}  // namespace

// What one track's tables say. The reader indexes a sound track whose single time entry lasts one sample
// chunk by chunk, in pieces of up to 1024 samples; any other track sample by sample, as many as its size
// table declares. Its kind comes from its handler ('vide', 'soun', 'm1a '); without one, a sound sample
// description can still make it a sound track. Besides, the reader steps through every sample its time
// offsets count, however many samples the track has.
struct CMp4OpenBudget::Track {
  std::uint64_t sizedSamples = 0;  // summed over every size table met: the reader keeps one of them
  std::uint64_t chunks = 0;        // the most any chunk table declares
  std::uint64_t samplesPerChunk = 0;
  std::uint64_t offsetSamples = 0;  // the time offsets' counts, summed
  bool chunkTiming = false;  // a time table of one entry of duration 1
  bool video = false, sound = false, other = false;

  std::uint64_t IndexEntries() const { return std::max(offsetSamples, EntriesOfOnePath()); }
  std::uint64_t EntriesOfOnePath() const {
    const std::uint64_t pieces = (samplesPerChunk + kFewestSamplesPerEntry - 1) / kFewestSamplesPerEntry;
    const std::uint64_t byChunks = pieces > 0 && chunks > UINT64_MAX / pieces ? UINT64_MAX : chunks * pieces;
    if (!chunkTiming || (video && !sound && !other)) return sizedSamples;
    if (sound && !video && !other) return byChunks;
    return std::max(sizedSamples, byChunks);
  }
};

bool Mp4TopLevelBoxIsParsed(const Mp4Box& box, const char* firstChild) {
  if (box.Is("free") || box.Is("hoov"))
    return firstChild && (std::memcmp(firstChild, "mvhd", 4) == 0 || std::memcmp(firstChild, "cmov", 4) == 0);
  return IsOneOf(box.type, kContainers) || IsOneOf(box.type, kActedOn);
}

bool CMp4OpenBudget::AddSamples(std::uint64_t samples) {
  m_samples = samples > kMp4MaxSamples ? kMp4MaxSamples + 1 : m_samples + samples;
  return m_samples <= kMp4MaxSamples || Refuse();
}

bool CMp4OpenBudget::AddEntries(std::uint64_t entries) {
  m_entries = entries > kMp4MaxTableEntries ? kMp4MaxTableEntries + 1 : m_entries + entries;
  return m_entries <= kMp4MaxTableEntries || Refuse();
}

bool CMp4OpenBudget::AddTopLevelBox(const Mp4ReadAt& read, const Mp4Box& box) {
  if (m_refused) return false;
  if (!AddEntries(1)) return false;
  char firstChild[4] = {};
  const bool hasChild = box.size - box.header >= 8 && read(box.PayloadStart() + 4, firstChild, 4);
  if (!Mp4TopLevelBoxIsParsed(box, hasChild ? firstChild : nullptr)) return true;
  return Visit(read, box, 0);
}

bool CMp4OpenBudget::Walk(const Mp4ReadAt& read, std::uint64_t from, std::uint64_t end, int depth) {
  Mp4Box box;
  for (std::uint64_t at = from; ReadMp4Box(read, at, end, &box, true); at += box.size) {
    if (!AddEntries(1) || !Visit(read, box, depth)) return false;
  }
  return true;
}

bool CMp4OpenBudget::Visit(const Mp4ReadAt& read, const Mp4Box& box, int depth) {
  if (depth > kMaxDepth) return true;
  if (box.Is("trak")) {
    Track track;
    m_tracks.push_back(&track);
    const bool ok = Walk(read, box.PayloadStart(), box.End(), depth + 1);
    m_tracks.pop_back();
    return ok && AddSamples(track.IndexEntries());
  }
  if (IsOneOf(box.type, kContainers)) return Walk(read, box.PayloadStart(), box.End(), depth + 1);
  if (box.Is("free") || box.Is("hoov")) {
    char first[4];
    const bool movie = box.size - box.header >= 8 && read(box.PayloadStart() + 4, first, 4) &&
                       Mp4TopLevelBoxIsParsed(box, first);
    return !movie || Walk(read, box.PayloadStart(), box.End(), depth + 1);
  }
  if (box.Is("meta")) return VisitMeta(read, box, depth);
  if (box.Is("stsd")) return SearchSampleDescriptions(read, box, depth);
  if (box.Is("cmov")) return Inflate(read, box, depth);
  return CountTable(read, box);
}

// The reader looks for the handler in steps of four bytes and walks the boxes from there (a QuickTime meta box
// has no version field, an ISO one has).
bool CMp4OpenBudget::VisitMeta(const Mp4ReadAt& read, const Mp4Box& box, int depth) {
  unsigned char tag[4];
  for (std::uint64_t at = box.PayloadStart(); at + 8 <= box.End(); at += 4) {
    if (!AddEntries(1)) return false;
    if (!read(at, tag, 4)) return true;
    if (std::memcmp(tag, "hdlr", 4) == 0) return at >= 4 && Walk(read, at - 4, box.End(), depth + 1);
  }
  return true;
}

// The reader walks the boxes after each sample description's fixed fields, whose length depends on the
// description's kind and version: every place in them where a box the reader acts on could start is counted.
// Each place found costs the budget an entry, and boxes in those boxes are found by this search already, so a
// description found inside one is not searched again.
bool CMp4OpenBudget::SearchSampleDescriptions(const Mp4ReadAt& read, const Mp4Box& box, int depth) {
  if (m_searching) return true;
  const std::uint64_t length = box.size - box.header;
  if (length > kMaxSampleDescriptions) return Refuse();
  std::vector<char> bytes(static_cast<std::size_t>(length));
  if (!read(box.PayloadStart(), bytes.data(), bytes.size())) return true;
  m_searching = true;
  bool ok = true;
  for (std::size_t at = 4; ok && at + 4 <= bytes.size(); ++at) {
    const char* type = &bytes[at];
    if (!IsOneOf(type, kContainers) && !IsOneOf(type, kActedOn)) continue;
    Mp4Box inner;
    ok = AddEntries(1) && (!ReadMp4Box(read, box.PayloadStart() + at - 4, box.End(), &inner, true) ||
                           Visit(read, inner, depth + 1));
  }
  m_searching = false;
  return ok;
}

// A compressed movie box (dcom 'zlib', then cmvd with the inflated size): the reader inflates it and walks the
// result as the movie's children.
bool CMp4OpenBudget::Inflate(const Mp4ReadAt& read, const Mp4Box& box, int depth) {
  unsigned char head[24];
  if (box.size - box.header < sizeof head || !read(box.PayloadStart(), head, sizeof head) ||
      std::memcmp(head + 4, "dcomzlib", 8) != 0 ||
      std::memcmp(head + 16, "cmvd", 4) != 0)
    return true;
  const std::uint64_t declared = ReadBigEndian(head + 20, 4);
  const std::uint64_t compressed = box.size - box.header - sizeof head;
  if (compressed > kMp4MaxInflatedBytes || declared > kMp4MaxInflatedBytes - m_inflated) return Refuse();
  std::vector<unsigned char> in(static_cast<std::size_t>(compressed));
  std::vector<unsigned char> out(static_cast<std::size_t>(declared));
  if (!read(box.PayloadStart() + sizeof head, in.data(), in.size())) return true;
  uLongf inflated = static_cast<uLongf>(out.size());
  // The reader opens nothing from a compressed movie that does not inflate to its declared size or less.
  if (uncompress(out.data(), &inflated, in.data(), static_cast<uLong>(in.size())) != Z_OK) return true;
  m_inflated += inflated;
  const Mp4ReadAt movie = Mp4MemoryReader(out.data(), inflated, 0);
  // Inflated bytes are new to any search that found the box: their descriptions are searched in turn.
  const bool searching = m_searching;
  m_searching = false;
  const bool ok = Walk(movie, 0, inflated, depth + 1);
  m_searching = searching;
  return ok;
}

// A table's entries must be inside its box: the reader reads what a table declares past the box's end, to the
// end of the file, once per such table. Size tables and fragment runs declare samples.
bool CMp4OpenBudget::CountTable(const Mp4ReadAt& read, const Mp4Box& box) {
  struct Shape {
    const char* type;
    std::uint64_t header;  // bytes before the entries, version and flags included
    std::uint64_t countAt;
    std::uint64_t entryBytes;
  };
  static constexpr Shape kTables[] = {{"stts", 8, 4, 8}, {"ctts", 8, 4, 8}, {"stsc", 8, 4, 12}, {"stco", 8, 4, 4},
                                      {"co64", 8, 4, 8}, {"stss", 8, 4, 4}, {"stps", 8, 4, 4}};
  Track* track = m_tracks.empty() ? nullptr : m_tracks.back();
  unsigned char head[24] = {};
  const std::uint64_t payload = box.size - box.header;
  const std::uint64_t at = box.PayloadStart();
  const auto fits = [&](std::uint64_t header, std::uint64_t entries, std::uint64_t bits) {
    const std::uint64_t room = payload < header ? 0 : (payload - header) * 8 / std::max<std::uint64_t>(bits, 1);
    return entries <= room && AddEntries(entries);
  };
  for (const Shape& s : kTables) {
    if (!box.Is(s.type)) continue;
    ReadFields(read, at, head, 8);
    const std::uint64_t entries = ReadBigEndian(head + s.countAt, 4);
    if (!fits(s.header, entries, s.entryBytes * 8)) return Refuse();
    if (!track) return true;
    if (box.Is("stco") || box.Is("co64")) track->chunks = std::max(track->chunks, entries);
    if (box.Is("stts") && entries == 1) {
      ReadFields(read, at + 8, head + 8, 8);
      track->chunkTiming = track->chunkTiming || ReadBigEndian(head + 12, 4) == 1;
    }
    // Samples per chunk count in raw sound; the time offsets' counts cost the reader a step each, however
    // many samples the track has.
    if (box.Is("stsc"))
      return ForEachEntry(read, at + 8, entries, 12, [track](const unsigned char* e) {
        track->samplesPerChunk = std::max(track->samplesPerChunk, ReadBigEndian(e + 4, 4));
      });
    if (box.Is("ctts"))
      return ForEachEntry(read, at + 8, entries, 8,
                          [track](const unsigned char* e) { track->offsetSamples += ReadBigEndian(e, 4); });
    return true;
  }
  if (box.Is("hdlr")) {
    if (!track) return true;
    ReadFields(read, at, head, 12);
    const auto kind = [&](const char* k) { return std::memcmp(head + 8, k, 4) == 0; };
    track->video = track->video || kind("vide");
    track->sound = track->sound || kind("soun") || kind("m1a ");
    track->other = track->other || kind("subp") || kind("clcp");
    return true;
  }
  if (box.Is("stsz") || box.Is("stz2")) {  // one size for all samples or a table of sizes
    ReadFields(read, at, head, 12);
    const std::uint64_t count = ReadBigEndian(head + 8, 4);
    const std::uint64_t bits = box.Is("stz2") ? head[7] : (ReadBigEndian(head + 4, 4) == 0 ? 32 : 0);
    if (bits != 0 && !fits(12, count, bits)) return Refuse();
    if (track) track->sizedSamples += count;
    return true;
  }
  if (box.Is("trun")) {  // optional data offset and first flags, then the per-sample fields named by 0xF00
    ReadFields(read, at, head, 8);
    const std::uint64_t flags = ReadBigEndian(head + 1, 3), count = ReadBigEndian(head + 4, 4);
    const std::uint64_t header = 8 + ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
    const std::uint64_t bits = 32 * static_cast<std::uint64_t>(__builtin_popcountll(flags & 0xF00));
    if (bits != 0 && !fits(header, count, bits)) return Refuse();
    return AddSamples(count);
  }
  if (box.Is("sbgp")) {  // grouping type (and its parameter from version 1), then (count, group) pairs
    ReadFields(read, at, head, 16);
    const std::uint64_t header = head[0] >= 1 ? 16 : 12;
    return fits(header, ReadBigEndian(head + header - 4, 4), 64) || Refuse();
  }
  if (box.Is("tfra")) {  // track, field lengths, count; then time and offset and three numbers per entry
    ReadFields(read, at, head, 16);
    const std::uint64_t lengths = ReadBigEndian(head + 8, 4);
    const std::uint64_t entry =
        (head[0] >= 1 ? 16 : 8) + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
    return fits(16, ReadBigEndian(head + 12, 4), entry * 8) || Refuse();
  }
  if (box.Is("saiz") || box.Is("senc")) {  // the reader keeps encryption details for each sample they count
    ReadFields(read, at, head, 17);
    const std::uint64_t countAt = box.Is("saiz") ? ((ReadBigEndian(head + 1, 3) & 1) ? 13 : 5) : 4;
    const std::uint64_t count = ReadBigEndian(head + countAt, 4);
    if (box.Is("saiz") && head[countAt - 1] == 0 && !fits(countAt + 4, count, 8)) return Refuse();
    return AddSamples(count);
  }
  return true;
}

bool Mp4SampleTablesFitFile(const Mp4ReadAt& read, std::uint64_t fileSize) {
  CMp4OpenBudget budget;
  Mp4Box box;
  for (std::uint64_t at = 0; ReadMp4Box(read, at, fileSize, &box, true); at += box.size)
    if (!budget.AddTopLevelBox(read, box)) return false;
  return budget.Fits(fileSize);
}
