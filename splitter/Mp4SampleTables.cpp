#include "splitter/Mp4SampleTables.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

// Boxes that only hold other boxes, down to the sample tables of a track or a fragment.
constexpr const char* kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "moof", "traf"};
// Top-level boxes an MP4/MOV file may begin with; any other first box means the file is something else.
constexpr const char* kFirstBoxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "styp", "sidx", "moof"};
// Deeper nesting than a sample table has, or more boxes than a real file holds, is refused outright.
constexpr int kMaxDepth = 8;
constexpr std::uint64_t kMaxBoxes = 1u << 20;
constexpr std::size_t kChunk = 64 * 1024;

bool IsOneOf(const Mp4Box& box, const char* const* types, std::size_t count) {
  return std::any_of(types, types + count, [&](const char* t) { return box.Is(t); });
}

class CTableCheck {
 public:
  CTableCheck(const Mp4ReadAt& read, std::uint64_t fileSize) : m_read(read), m_fileSize(fileSize) {}

  bool Walk(std::uint64_t from, std::uint64_t end, int depth) {
    Mp4Box box;
    for (std::uint64_t at = from; ReadMp4Box(m_read, at, end, &box, true); at += box.size) {
      if (++m_boxes > kMaxBoxes) return false;
      if (IsOneOf(box, kContainers, std::size(kContainers))) {
        if (depth >= kMaxDepth || !Walk(box.PayloadStart(), box.End(), depth + 1)) return false;
      } else if (!CheckTable(box)) {
        return false;
      }
    }
    return true;
  }

 private:
  // Samples the file can hold, each taking at least `bytesEach` of it.
  bool SamplesFit(std::uint64_t samples, std::uint64_t bytesEach = 1) const {
    const std::uint64_t bytes = std::min(m_fileSize, UINT64_MAX / kMp4SamplesPerByte);
    return samples <= bytes * kMp4SamplesPerByte / std::max<std::uint64_t>(bytesEach, 1);
  }

  // The full box's payload after its version and flags; false when it is shorter than `fixed` bytes.
  bool ReadFixed(const Mp4Box& box, unsigned char* out, std::size_t fixed, std::uint64_t* left) const {
    const std::uint64_t payload = box.size - box.header;
    if (payload < fixed || !m_read(box.PayloadStart(), out, fixed)) return false;
    *left = payload - fixed;
    return true;
  }

  // The entries of a table, `entrySize` bytes each, must be inside the box; the 32-bit counts at
  // `countOffsets` of each entry are summed (or, with `each`, checked one by one) against the file.
  bool CheckEntries(const Mp4Box& box, std::uint64_t first, std::uint64_t entries, std::uint64_t left,
                    std::size_t entrySize, std::size_t countOffset, bool each) const {
    if (entries > left / entrySize) return false;
    std::vector<unsigned char> chunk;
    std::uint64_t sum = 0;
    for (std::uint64_t done = 0; done < entries;) {
      const std::uint64_t n = std::min<std::uint64_t>(entries - done, kChunk / entrySize);
      chunk.resize(static_cast<std::size_t>(n * entrySize));
      if (!m_read(box.PayloadStart() + first + done * entrySize, chunk.data(), chunk.size())) return false;
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t count = ReadBigEndian(chunk.data() + i * entrySize + countOffset, 4);
        sum = each ? count : sum + count;
        if (!SamplesFit(sum)) return false;
      }
      done += n;
    }
    return true;
  }

  bool CheckTable(const Mp4Box& box) const {
    unsigned char head[20];
    std::uint64_t left = 0;
    if (box.Is("stts") || box.Is("ctts")) {  // (count, delta) pairs: the counts add up to the samples
      return !ReadFixed(box, head, 8, &left) || CheckEntries(box, 8, ReadBigEndian(head + 4, 4), left, 8, 0, false);
    }
    if (box.Is("stsc")) {  // (first chunk, samples per chunk, description)
      return !ReadFixed(box, head, 8, &left) || CheckEntries(box, 8, ReadBigEndian(head + 4, 4), left, 12, 4, true);
    }
    if (box.Is("stco") || box.Is("stss") || box.Is("co64")) {
      if (!ReadFixed(box, head, 8, &left)) return true;
      return ReadBigEndian(head + 4, 4) <= left / (box.Is("co64") ? 8 : 4);
    }
    if (box.Is("stsz")) {  // one size for all samples, or a table of sizes
      if (!ReadFixed(box, head, 12, &left)) return true;
      const std::uint64_t size = ReadBigEndian(head + 4, 4), count = ReadBigEndian(head + 8, 4);
      return size != 0 ? SamplesFit(count, size) : count <= left / 4;
    }
    if (box.Is("stz2")) {  // a table of 4-, 8- or 16-bit sizes
      if (!ReadFixed(box, head, 12, &left)) return true;
      const std::uint64_t bits = head[7], count = ReadBigEndian(head + 8, 4);
      return SamplesFit(count) && count * bits <= left * 8;
    }
    if (box.Is("trun")) return CheckTrackRun(box);
    return true;
  }

  // A fragment's run: its per-sample fields (duration, size, flags, time offset: one bit each of 0xF00) are
  // inside the box; without any, the count alone is checked.
  bool CheckTrackRun(const Mp4Box& box) const {
    unsigned char head[8];
    std::uint64_t left = 0;
    if (!ReadFixed(box, head, 8, &left)) return true;
    const std::uint64_t flags = ReadBigEndian(head + 1, 3), count = ReadBigEndian(head + 4, 4);
    const std::uint64_t optional = ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
    const std::uint64_t perSample = 4 * static_cast<std::uint64_t>(__builtin_popcountll(flags & 0xF00));
    if (!SamplesFit(count) || left < optional) return false;
    return perSample == 0 || count <= (left - optional) / perSample;
  }

  const Mp4ReadAt& m_read;
  std::uint64_t m_fileSize;
  std::uint64_t m_boxes = 0;
};

}  // namespace

bool Mp4SampleTablesFitFile(const Mp4ReadAt& read, std::uint64_t fileSize) {
  Mp4Box first;
  if (!ReadMp4Box(read, 0, fileSize, &first, true) || !IsOneOf(first, kFirstBoxes, std::size(kFirstBoxes))) return true;
  return CTableCheck(read, fileSize).Walk(0, fileSize, 0);
}
