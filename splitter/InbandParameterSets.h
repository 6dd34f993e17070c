#pragma once
// CInbandParameterSets: notices when the H.264 sequence parameter sets carried inside a start-code stream
// (MPEG-TS, MPEG-PS) change, as where recordings of different picture sizes were joined. The library's readers
// of such streams hand no new codec private data on, so the change is seen in the key frames' own bytes.
#include <cstddef>
#include <vector>

#include "platform/base/WinTypes.h"

class CInbandParameterSets {
 public:
  // The sets the stream was opened with: its codec private data in start-code form.
  void Reset(const BYTE* extradata, std::size_t size);
  // When this access unit carries sequence parameter sets that differ from the last ones seen: true, with its
  // sequence and picture parameter sets in start-code form (what the stream's private data would now be).
  bool Changed(const BYTE* data, std::size_t size, std::vector<BYTE>* sets);

 private:
  std::vector<BYTE> m_sequenceSets;
};
