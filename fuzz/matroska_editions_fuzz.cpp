// The editions of a Matroska file: the input is the whole file (EBML header, Segment, SeekHeads, Chapters) as
// the demuxer's input hands it out, and also a Chapters element's payload on its own.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "splitter/MatroskaEditions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadMatroskaEditions([&](std::int64_t offset, std::uint8_t* buffer, std::size_t wanted) -> std::size_t {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= size) return 0;
    const std::size_t n = wanted < size - static_cast<std::size_t>(offset) ? wanted : size - static_cast<std::size_t>(offset);
    std::memcpy(buffer, data + offset, n);
    return n;
  });
  ParseMatroskaChapters(data, size);
  return 0;
}
