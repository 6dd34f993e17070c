#include "splitter/OpenCostCheck.h"

#include <cstdint>
#include <cstdio>

#include "splitter/Mp4File.h"
#include "splitter/Mp4SampleTables.h"
#include "splitter/UrlPreparation.h"

bool OpenCostIsBounded(AVIOContext* byteStream, const std::string& path) {
  if (byteStream) {
    if ((byteStream->seekable & AVIO_SEEKABLE_NORMAL) == 0) return true;
    const std::int64_t size = avio_size(byteStream);
    if (size <= 0) return true;
    const Mp4ReadAt read = [byteStream](std::uint64_t at, void* buffer, std::size_t length) {
      if (length > static_cast<std::size_t>(INT32_MAX)) return false;
      if (avio_seek(byteStream, static_cast<std::int64_t>(at), SEEK_SET) < 0) return false;
      return avio_read(byteStream, static_cast<unsigned char*>(buffer), static_cast<int>(length)) ==
             static_cast<int>(length);
    };
    const bool fits = Mp4SampleTablesFitFile(read, static_cast<std::uint64_t>(size));
    avio_seek(byteStream, 0, SEEK_SET);
    return fits;
  }
  if (path.empty() || !UrlScheme(path).empty()) return true;
  CMp4File file(path);
  return !file.ok() || Mp4SampleTablesFitFile(file.reader(), file.size());
}
