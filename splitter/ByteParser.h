#pragma once
// CByteParser: a big-endian bit reader over a buffer it does not own. Reads past the end of the buffer give
// zero bits instead of touching memory beyond it, so parsers of untrusted codec data stay in bounds even
// when the data is cut short; callers check Remaining() where a short read matters.
#include <cstddef>
#include <cstdint>

#include "platform/base/WinTypes.h"

class CByteParser {
 public:
  // A null buffer or a length above 0x0FFFFFFF gives an empty reader.
  CByteParser(const BYTE* pData, std::size_t length);
  virtual ~CByteParser() = default;

  // The next n bits (1 to 25), most significant first; bits past the end read as 0. The position advances
  // by n but never beyond the end plus 8 bits.
  std::uint32_t BitRead(int n);
  void BitSkip(int n) { (void)BitRead(n); }
  void ByteAlign();
  // Bits left before the end of the buffer (negative once a read ran past it).
  std::int64_t RemainingBits() const { return static_cast<std::int64_t>(m_sizeBits) - m_index; }
  // Whole bytes read so far (the byte the position is in counts when the position is not aligned).
  std::size_t Pos() const { return (m_index + 7) / 8; }
  const BYTE* Start() const { return m_pData; }
  std::size_t Length() const { return m_length; }

 private:
  int BitAt(std::size_t index) const;

  const BYTE* m_pData;
  std::size_t m_length;
  std::size_t m_sizeBits;
  std::size_t m_index = 0;
};
