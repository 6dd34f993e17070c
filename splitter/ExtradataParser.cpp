/*
 * Finds a sequence header by its start code, then steps over its fields to learn where it ends,
 * since the header carries no length. The same is done for an extension, and both byte ranges are
 * copied out back to back. All steps share the base parser's read position, so their order
 * matters.
 */
#include "splitter/ExtradataParser.h"

#include <cstring>

bool CExtradataParser::NextMPEGStartCode(BYTE& code) {
  ByteAlign();
  // All ones, so no match is possible until three real bytes have been shifted in.
  std::uint32_t window = 0xFFFFFFFF;
  while (RemainingBits() >= 8) {
    const std::uint32_t byte = BitRead(8);
    if ((window & 0xFFFFFF) == 0x000001) {
      code = static_cast<BYTE>(byte);
      return true;
    }
    window = (window << 8) | byte;
  }
  return false;
}

bool CExtradataParser::SkipSequenceHeaderFields() {
  BitSkip(12);  // width
  BitSkip(12);  // height
  BitSkip(4);   // aspect ratio
  BitSkip(4);   // frame rate
  BitSkip(18);  // bit rate
  if (BitRead(1) != 1) return false;  // marker
  BitSkip(10);  // buffer size
  BitSkip(1);   // constrained parameters
  // The fields take 64 bits without matrices and each matrix adds 64 bytes, so the header ends on
  // a byte boundary: 12, 76 or 140 bytes with its start code.
  for (int matrix = 0; matrix < 2; ++matrix) {  // intra, then non-intra quantiser matrix
    if (BitRead(1)) {
      for (int i = 0; i < 64 && RemainingBits() > 0; ++i) BitSkip(8);
    }
  }
  return RemainingBits() >= 0;
}

bool CExtradataParser::SkipSequenceExtensionFields() {
  BitSkip(4);      // extension identifier
  BitSkip(1 + 3);  // profile
  BitSkip(4);      // level
  BitSkip(1);      // progressive
  BitSkip(2);      // chroma format
  BitSkip(2 + 2);  // size extensions
  BitSkip(12);     // bit-rate extension
  if (BitRead(1) != 1) return false;  // marker
  BitSkip(8);      // buffer-size extension
  BitSkip(1);      // low delay
  BitSkip(2 + 5);  // frame-rate extension
  return RemainingBits() >= 0;
}

std::size_t CExtradataParser::ParseMPEGSequenceHeader(BYTE* pOut, std::size_t outSize) {
  BYTE code = 0;
  while (NextMPEGStartCode(code) && code != 0xB3) {
  }
  if (code != 0xB3) return 0;
  const std::size_t headerStart = Pos() - 4;
  if (!SkipSequenceHeaderFields()) return 0;
  const std::size_t headerEnd = Pos();

  std::size_t extensionStart = 0, extensionEnd = 0;
  // Only the very next start code counts; with any other, both extension offsets stay 0 and the
  // header goes out alone.
  if (NextMPEGStartCode(code) && code == 0xB5) {
    extensionStart = Pos() - 4;
    if (!SkipSequenceExtensionFields()) return 0;
    extensionEnd = Pos();
  }
  const std::size_t headerLength = headerEnd - headerStart;
  const std::size_t extensionLength = extensionEnd - extensionStart;
  if (headerLength + extensionLength > outSize) return 0;
  std::memcpy(pOut, Start() + headerStart, headerLength);
  if (extensionLength) std::memcpy(pOut + headerLength, Start() + extensionStart, extensionLength);
  return headerLength + extensionLength;
}
