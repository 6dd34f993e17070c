/*
 * Serves reads at absolute offsets from one stream, measured once at opening.
 */
#include "splitter/Mp4File.h"

CMp4File::CMp4File(const std::string& path) : m_in(path, std::ios::binary) {
  m_read = [this](std::uint64_t at, void* buffer, std::size_t length) {
    // A short read leaves the fail bit set, which would make later reads fail too.
    m_in.clear();
    m_in.seekg(static_cast<std::streamoff>(at));
    return static_cast<bool>(m_in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(length)));
  };
  if (!m_in) return;
  m_in.seekg(0, std::ios::end);
  const std::streamoff end = m_in.tellg();
  m_ok = end >= 0;
  m_size = m_ok ? static_cast<std::uint64_t>(end) : 0;
}
