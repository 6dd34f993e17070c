/*
 * Turns H.264 parameter sets from a configuration record, start-code data or an mvcC box into one
 * length-prefixed run in the caller's format block, and reads the NAL length size of HEVC data. A
 * first byte of 1 selects the record path, where the head gives profile, level and length size
 * before the sets are copied. Start-code data goes through the scanner instead, since its units
 * carry no lengths. Both copy loops return the bytes written, which become cbSequenceHeader, so
 * damaged input shows up as a shorter or empty header.
 */
#include "splitter/AvcExtradata.h"

#include <cstring>

#include "splitter/NalScanner.h"

namespace {

BYTE* SequenceHeader(MPEG2VIDEOINFO* mp2vi) { return reinterpret_cast<BYTE*>(mp2vi->dwSequenceHeader); }

// Profile, level and NAL length size from the first five bytes of a configuration record.
void TakeRecordHead(const BYTE* record, MPEG2VIDEOINFO* mp2vi) {
  // A zero profile or level keeps the value the caller already put in the block.
  if (record[1]) mp2vi->dwProfile = record[1];
  if (record[3]) mp2vi->dwLevel = record[3];
  mp2vi->dwFlags = (record[4] & 3) + 1;
}

// Copies the two groups of parameter sets that start at offset 5 of a record, lengths included; stops at
// the first set that does not fit the input or the room. Returns the bytes copied.
std::size_t CopyParameterSets(const BYTE* record, std::size_t size, BYTE* out, std::size_t room) {
  std::size_t in = 5, written = 0;
  for (int group = 0; group < 2; ++group) {
    if (in >= size) break;
    const int count = record[in++] & 0x1F;
    for (int i = 0; i < count; ++i) {
      if (in + 2 > size) return written;
      // Bytes 00 19 give a length of 25, so 27 bytes are copied, prefix included. The prefix is
      // already in the output's form and needs no conversion.
      const std::size_t length = (static_cast<std::size_t>(record[in]) << 8) | record[in + 1];
      if (in + 2 + length > size || written + 2 + length > room) return written;
      std::memcpy(out + written, record + in, 2 + length);
      written += 2 + length;
      in += 2 + length;
    }
  }
  return written;
}

std::size_t CopyStartCodeParameterSets(const BYTE* pData, std::size_t size, BYTE* out) {
  CNalScanner scanner;
  scanner.Init(pData, size);
  std::size_t written = 0;
  while (scanner.NextNAL()) {
    // Types 7 and 8 are the H.264 sequence and picture parameter sets; other units do not belong
    // in the header.
    if (scanner.GetType() != 7 && scanner.GetType() != 8) continue;
    const std::size_t length = scanner.GetDataLength();
    // The prefix has only 16 bits, so a longer unit cannot be described and ends the copy.
    if (length > 0xFFFF || written + 2 + length > size) break;
    out[written] = static_cast<BYTE>(length >> 8);
    out[written + 1] = static_cast<BYTE>(length);
    std::memcpy(out + written + 2, scanner.GetData(), length);
    written += 2 + length;
  }
  return written;
}

}  // namespace

int ConvertAVCExtradata(const BYTE* pData, std::size_t size, MPEG2VIDEOINFO* mp2vi, bool bAllowAnnexB) {
  if (pData == nullptr || mp2vi == nullptr || size == 0) return -1;
  if (pData[0] == 1) {
    // The head is read up to byte 4. With exactly 5 bytes the copy finds no sets and the header
    // length becomes 0.
    if (size < 5) return -1;
    TakeRecordHead(pData, mp2vi);
    mp2vi->cbSequenceHeader = static_cast<DWORD>(CopyParameterSets(pData, size, SequenceHeader(mp2vi), size));
    return 0;
  }
  if (!bAllowAnnexB) return -1;
  // Start-code data has no field for the length size, so it is fixed at 4; profile and level stay
  // as the caller set them.
  mp2vi->dwFlags = 4;
  mp2vi->cbSequenceHeader = static_cast<DWORD>(CopyStartCodeParameterSets(pData, size, SequenceHeader(mp2vi)));
  return 0;
}

HRESULT ParseMVCExtradata(const BYTE* pData, std::size_t size, MPEG2VIDEOINFO* mp2vi) {
  if (pData == nullptr || mp2vi == nullptr || size == 0 || pData[0] != 1) return E_FAIL;
  std::uint32_t window = 0;
  for (std::size_t i = 0; i < size; ++i) {
    window = (window << 8) | pData[i];
    // The window holds the last four bytes, so i is the tag's final byte. With the tag in bytes 44
    // to 47, the size field is at 40 to 43 and the record starts at 48. Below i = 7 there is no
    // room for a size field, and the search goes on.
    if (window != 0x6D766343 /* "mvcC" */ || i < 7) continue;
    const std::size_t afterTag = i + 1;  // the record starts here
    const std::size_t remaining = size - afterTag;
    const std::size_t boxSize = (static_cast<std::size_t>(pData[i - 7]) << 24) | (pData[i - 6] << 16) |
                                (pData[i - 5] << 8) | pData[i - 4];
    // The box (counted from its size field) must lie within the data.
    if (boxSize < 8 || boxSize - 8 > remaining || remaining < 14) return E_FAIL;
    const BYTE* record = pData + afterTag;
    if (record[0] != 1) return S_OK;
    TakeRecordHead(record, mp2vi);
    mp2vi->cbSequenceHeader =
        static_cast<DWORD>(CopyParameterSets(record, remaining, SequenceHeader(mp2vi), remaining));
    return S_OK;
  }
  return E_FAIL;
}

bool IsAnnexBExtradata(const BYTE* pData, std::size_t size) {
  if (pData == nullptr) return false;
  if (size >= 3 && pData[0] == 0 && pData[1] == 0 && pData[2] == 1) return true;
  return size >= 4 && pData[0] == 0 && pData[1] == 0 && pData[2] == 0 && pData[3] == 1;
}

int HevcNalLengthSize(const BYTE* pData, std::size_t size) {
  if (pData == nullptr || size <= 25 || IsAnnexBExtradata(pData, size)) return 0;
  return (pData[21] & 3) + 1;
}
