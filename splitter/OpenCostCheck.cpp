#include "splitter/OpenCostCheck.h"

#include "splitter/Mp4SampleTables.h"

bool COpenCostCheck::Check(AVIOContext* pb) {
  Release();
  m_refused = false;
  const std::int64_t size = (pb->seekable & AVIO_SEEKABLE_NORMAL) ? avio_size(pb) : -1;
  if (size <= 0) {
    // Only a stream at its start can be followed box by box.
    if (avio_tell(pb) != 0 || pb->buf_ptr != pb->buf_end) return !(m_refused = true);
    m_guard = std::make_unique<CMp4StreamGuard>(pb);
    return true;
  }
  const Mp4ReadAt read = [pb](std::uint64_t at, void* buffer, std::size_t length) {
    if (length > static_cast<std::size_t>(INT32_MAX)) return false;
    if (avio_seek(pb, static_cast<std::int64_t>(at), SEEK_SET) < 0) return false;
    return avio_read(pb, static_cast<unsigned char*>(buffer), static_cast<int>(length)) == static_cast<int>(length);
  };
  m_refused = !Mp4SampleTablesFitFile(read, static_cast<std::uint64_t>(size));
  // The library reads from the start; a stream that cannot go back there is not worth opening.
  if (avio_seek(pb, 0, SEEK_SET) < 0) m_refused = true;
  return !m_refused;
}

void COpenCostCheck::Hook(AVFormatContext* format) {
  Release();
  m_refused = false;
  m_libraryOpen = format->io_open;
  m_inputOpened = false;
  format->opaque = this;
  format->io_open = &COpenCostCheck::OpenInput;
}

// The input itself is the first thing the library opens; whatever a format opens beside it (its own
// references, further pieces) is opened as the library would.
int COpenCostCheck::OpenInput(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                              AVDictionary** options) {
  auto* self = static_cast<COpenCostCheck*>(format->opaque);
  const int ret = self->m_libraryOpen(format, pb, url, flags, options);
  if (ret < 0 || self->m_inputOpened) return ret;
  self->m_inputOpened = true;
  if (self->Check(*pb)) return ret;
  self->Release();
  avio_closep(pb);
  return AVERROR(EACCES);
}

void COpenCostCheck::Release(bool closed) {
  if (m_guard && closed) m_guard->Forget();
  if (m_guard && m_guard->Refused()) m_refused = true;
  m_guard.reset();
}
