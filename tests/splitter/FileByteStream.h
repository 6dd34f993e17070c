/*
 * Wraps a file stream in an AVIOContext whose callbacks get the object back through the opaque
 * pointer. The object owns the context and must outlive whatever reads from pb.
 */
#pragma once
// A library byte stream over a file, seekable or not, as the input pin's upstream may be.
#include <cstdint>
#include <fstream>
#include <string>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

class CFileByteStream {
 public:
  CFileByteStream(const std::string& path, bool seekable) : m_in(path, std::ios::binary) {
    // The library may free or replace this buffer, so it has to come from av_malloc.
    auto* buffer = static_cast<unsigned char*>(av_malloc(4096));
    pb = avio_alloc_context(buffer, 4096, 0, this, &Read, nullptr, seekable ? &SeekFn : nullptr);
    if (!seekable) pb->seekable = 0;
  }
  ~CFileByteStream() {
    // Frees the buffer the context holds now, which need not be the first one; avio_context_free
    // does not free it.
    av_freep(&pb->buffer);
    avio_context_free(&pb);
  }
  CFileByteStream(const CFileByteStream&) = delete;
  CFileByteStream& operator=(const CFileByteStream&) = delete;
  AVIOContext* pb;

 private:
  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<CFileByteStream*>(opaque);
    self->m_in.read(reinterpret_cast<char*>(buf), size);
    const auto n = static_cast<int>(self->m_in.gcount());
    // The library expects the end of the data as AVERROR_EOF, not as a count of 0.
    if (n == 0) return AVERROR_EOF;
    return n;
  }
  static int64_t SeekFn(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<CFileByteStream*>(opaque);
    // A read that hit the end leaves the fail bit set, and seekg and tellg would then fail.
    self->m_in.clear();
    // AVSEEK_SIZE asks for the size only, so the read position is put back afterwards.
    if (whence == AVSEEK_SIZE) {
      const auto here = self->m_in.tellg();
      self->m_in.seekg(0, std::ios::end);
      const auto size = self->m_in.tellg();
      self->m_in.seekg(here);
      return size;
    }
    self->m_in.seekg(offset, whence == SEEK_END ? std::ios::end : whence == SEEK_CUR ? std::ios::cur : std::ios::beg);
    return self->m_in.fail() ? -1 : static_cast<int64_t>(self->m_in.tellg());
  }
  std::ifstream m_in;
};
