/*
 * Reads bits one at a time from a position counted in bits, which makes the bounds check the same
 * for every read.
 */
#include "splitter/ByteParser.h"

CByteParser::CByteParser(const BYTE* pData, std::size_t length)
    : m_pData(pData), m_length(length), m_sizeBits(length * 8) {
  // The limit keeps the bit count within 31 bits: 0x0FFFFFFF bytes are 0x7FFFFFF8 bits.
  if (pData == nullptr || length > 0x0FFFFFFF) {
    m_pData = nullptr;
    m_length = 0;
    m_sizeBits = 0;
  }
}

int CByteParser::BitAt(std::size_t index) const {
  if (index >= m_sizeBits) return 0;
  return (m_pData[index / 8] >> (7 - index % 8)) & 1;
}

std::uint32_t CByteParser::BitRead(int n) {
  if (n < 1 || n > 25) return 0;
  std::uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = (value << 1) | static_cast<std::uint32_t>(BitAt(m_index + i));
  m_index += n;
  if (m_index > m_sizeBits + 8) m_index = m_sizeBits + 8;
  return value;
}

void CByteParser::ByteAlign() {
  // Rounds up to a whole byte: 13 becomes 16, while 16 stays.
  m_index = (m_index + 7) & ~static_cast<std::size_t>(7);
  if (m_index > m_sizeBits + 8) m_index = m_sizeBits + 8;
}
