#pragma once
// CExtradataParser: finds MPEG-1/2 start codes and cuts the sequence header (with its extension) out of
// a video stream's codec private data, the form MPEG decoders expect in their media type.
#include "splitter/ByteParser.h"

class CExtradataParser : public CByteParser {
 public:
  using CByteParser::CByteParser;

  // Aligns to a byte and reads on until the three bytes before the current one are 00 00 01; the current
  // byte is the start code. False when fewer than 8 bits remain.
  bool NextMPEGStartCode(BYTE& code);
  // Writes the sequence header (from its 00 00 01 B3) and, when one follows, its extension (00 00 01 B5)
  // to pOut, at most outSize bytes. Returns the bytes written; 0 when there is no complete, valid header.
  std::size_t ParseMPEGSequenceHeader(BYTE* pOut, std::size_t outSize);

 private:
  bool SkipSequenceHeaderFields();
  bool SkipSequenceExtensionFields();
};
