#pragma once
// CNalScanner: walks the NAL units of H.264/HEVC data, either in start-code form (00 00 01 before each
// unit) or length-prefixed (a big-endian length of 1 to 4 bytes before each unit). Never reads outside
// the data it was given.
#include <cstddef>

#include "platform/base/WinTypes.h"

class CNalScanner {
 public:
  // Start-code form when nalLengthSize is 0, else units prefixed by that many length bytes (1 to 4).
  void Init(const BYTE* pData, std::size_t size, int nalLengthSize = 0);
  // Moves to the next unit; false when none is left.
  bool NextNAL();

  const BYTE* GetData() const { return m_pData + m_unitStart; }
  std::size_t GetDataLength() const { return m_unitEnd - m_unitStart; }
  int GetForbiddenBit() const { return m_forbiddenBit; }
  int GetRefIdc() const { return m_refIdc; }
  int GetType() const { return m_type; }

 private:
  bool NextStartCodeUnit();
  bool NextLengthPrefixedUnit();
  // The position of the next 00 00 01 at or after from, or the size.
  std::size_t FindStartCode(std::size_t from) const;

  const BYTE* m_pData = nullptr;
  std::size_t m_size = 0;
  int m_nalLengthSize = 0;
  std::size_t m_pos = 0;
  std::size_t m_unitStart = 0;
  std::size_t m_unitEnd = 0;
  int m_forbiddenBit = 0;
  int m_refIdc = 0;
  int m_type = 0;
};
