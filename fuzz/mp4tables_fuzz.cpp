// The sample-table check of MP4/MOV files, over a file held in memory: box walk, table entries and counts,
// searched sample descriptions and inflated movie boxes.
#include <cstddef>
#include <cstdint>

#include "splitter/Mp4SampleTables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Mp4SampleTablesFitFile(Mp4MemoryReader(data, size, 0), size);
  return 0;
}
