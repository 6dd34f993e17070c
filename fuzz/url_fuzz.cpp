// The URL helpers: what the demuxer makes of a name the user or the input pin gives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "splitter/UrlPreparation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  PreparedUrl prepared;
  PrepareUrl(url, &prepared);
  UrlScheme(url);
  return 0;
}
