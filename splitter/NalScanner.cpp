/*
 * Steps through a caller's buffer without copying it, so the buffer must outlive the scan. Init
 * picks the form and the starting position; each NextNAL then moves the unit bounds and decodes
 * the header byte.
 */
#include "splitter/NalScanner.h"

void CNalScanner::Init(const BYTE* pData, std::size_t size, int nalLengthSize) {
  m_pData = pData;
  m_size = pData ? size : 0;
  // A length size outside 1 to 4 falls back to start-code form.
  m_nalLengthSize = (nalLengthSize >= 1 && nalLengthSize <= 4) ? nalLengthSize : 0;
  m_pos = m_nalLengthSize ? 0 : FindStartCode(0);
  m_unitStart = m_unitEnd = 0;
  m_forbiddenBit = m_refIdc = m_type = 0;
}

std::size_t CNalScanner::FindStartCode(std::size_t from) const {
  for (std::size_t i = from; i + 3 <= m_size; ++i)
    if (m_pData[i] == 0 && m_pData[i + 1] == 0 && m_pData[i + 2] == 1) return i;
  return m_size;
}

bool CNalScanner::NextStartCodeUnit() {
  // Zero bytes in front of a start code (the four-byte form) belong to no unit.
  while (m_pos < m_size && m_pData[m_pos] == 0 && FindStartCode(m_pos) != m_pos) ++m_pos;
  if (m_pos + 3 > m_size) return false;
  m_unitStart = m_pos + 3;
  m_pos = FindStartCode(m_unitStart);
  m_unitEnd = m_pos;
  return true;
}

bool CNalScanner::NextLengthPrefixedUnit() {
  if (m_pos + m_nalLengthSize > m_size) return false;
  std::size_t length = 0;
  for (int i = 0; i < m_nalLengthSize; ++i) length = (length << 8) | m_pData[m_pos + i];
  m_unitStart = m_pos + m_nalLengthSize;
  // A length running past the data is cut to what is left: a prefix of 9 with 5 bytes remaining
  // gives a 5-byte unit, the last one.
  m_unitEnd = (length > m_size - m_unitStart) ? m_size : m_unitStart + length;
  m_pos = m_unitEnd;
  return true;
}

bool CNalScanner::NextNAL() {
  if (m_pData == nullptr || m_pos >= m_size) return false;
  if (!(m_nalLengthSize ? NextLengthPrefixedUnit() : NextStartCodeUnit())) return false;
  if (m_unitEnd > m_unitStart) {
    // The H.264 header layout: 0x67 gives forbidden bit 0, reference 3, type 7.
    const BYTE header = m_pData[m_unitStart];
    m_forbiddenBit = header >> 7;
    m_refIdc = (header >> 5) & 3;
    m_type = header & 0x1F;
  } else {
    // An empty unit still counts as found, without the previous unit's header values.
    m_forbiddenBit = m_refIdc = m_type = 0;
  }
  return true;
}
