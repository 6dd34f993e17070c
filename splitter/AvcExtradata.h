#pragma once
// Conversions of H.264 codec configuration into what decoders expect in an MPEG2VIDEOINFO: the parameter
// sets as a run of units, each preceded by a 16-bit big-endian length, in dwSequenceHeader.
//
// The sequence header is written into the bytes from dwSequenceHeader on; the caller's block must have room
// for as many bytes as the input has (the output is never longer than that). Every read is checked against
// the input size: short or corrupt private data from a file ends the copy, never reads past it.
#include <cstddef>

#include "platform/dshow/core/FormatRecords.h"

// An AVC configuration record (first byte 1), or start-code data when bAllowAnnexB. Fills dwProfile,
// dwLevel (when non-zero), dwFlags (the NAL length size) and cbSequenceHeader. 0 on success; -1 when the data
// is neither (the block is left untouched then).
int ConvertAVCExtradata(const BYTE* pData, std::size_t size, MPEG2VIDEOINFO* mp2vi, bool bAllowAnnexB);

// The "mvcC" box inside private data that begins with 1; the box must lie within the data and its record
// hold at least 14 bytes. S_OK (also for an unknown record version, left untouched)
// or E_FAIL when the box is missing or does not fit.
HRESULT ParseMVCExtradata(const BYTE* pData, std::size_t size, MPEG2VIDEOINFO* mp2vi);

// HEVC private data: true when it is in start-code form (begins with 00 00 01 or 00 00 00 01).
bool IsAnnexBExtradata(const BYTE* pData, std::size_t size);
// The NAL length size of an HEVC configuration record (low two bits of byte 21, plus 1); 0 when the data is
// in start-code form or too short to be a record (25 bytes or less).
int HevcNalLengthSize(const BYTE* pData, std::size_t size);
