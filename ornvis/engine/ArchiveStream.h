#pragma once
// The binary archive of the settings file: values one after the other, with no header, tag or version.
//   int     4 bytes, little-endian, two's complement
//   bytes   as they are (the rectangles: 16 bytes, left, top, right, bottom)
//   string  FF FE FF (the wide-string mark), then the length in UTF-16 code units: one byte below 255;
//           else FF and 16 bits below 0xFFFE; else FF FFFF and 32 bits below 0xFFFFFFFF; else
//           FF FFFF FFFFFFFF and 64 bits; then the code units, little-endian, without terminator.
// An archive either stores or loads, through a 4096-byte buffer over a file descriptor it does not own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

class CArchive {
 public:
  enum Mode { load, store };
  static constexpr size_t kBufferSize = 4096;

  CArchive(int fd, Mode mode);
  ~CArchive() = default;
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsStoring() const { return m_mode == store; }
  bool IsLoading() const { return m_mode == load; }

  // Loading. Each call reads one whole value or fails; on failure the target is left untouched and
  // every later read fails too, so a damaged file loads up to its first bad value and no further.
  // A string is refused when it lacks the wide-string mark, uses a length form the writer never
  // produces, or declares more code units than the file has bytes left: a damaged length never leads
  // to a large allocation.
  bool Read(void* data, size_t size);
  bool ReadInt(INT& value);
  bool ReadString(std::u16string& text);

  // Storing. Values are buffered; Flush writes the rest and tells whether every byte reached the file.
  void Write(const void* data, size_t size);
  void WriteInt(INT value);
  void WriteString(std::u16string_view text);
  bool Flush();

 private:
  bool Take(unsigned char* out, size_t size);
  bool TakeUInt(uint64_t& value, size_t bytes);
  bool ReadStringLength(uint64_t& units);
  void PutUInt(uint64_t value, size_t bytes);
  void Put(const unsigned char* data, size_t size);

  int m_fd;
  Mode m_mode;
  bool m_bFailed = false;
  unsigned char m_buffer[kBufferSize];
  size_t m_nPos = 0;         // loading: next unread byte; storing: bytes buffered
  size_t m_nEnd = 0;         // loading: bytes in the buffer
  uint64_t m_nFileLeft = 0;  // loading: bytes of the file not yet in the buffer
};
