// The sample-table check of MP4/MOV files, over a file held in memory: box walk, table entries and counts.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "splitter/Mp4SampleTables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Mp4ReadAt read = [data, size](std::uint64_t at, void* buffer, std::size_t length) {
    if (at > size || length > size - at) return false;
    std::memcpy(buffer, data + at, length);
    return true;
  };
  Mp4SampleTablesFitFile(read, size);
  return 0;
}
