#include "splitter/InbandParameterSets.h"

#include "splitter/NalScanner.h"

namespace {

constexpr int kNalSlice = 1, kNalIdrSlice = 5, kNalSps = 7, kNalPps = 8;
constexpr BYTE kStartCode[] = {0, 0, 0, 1};

void AppendUnit(const CNalScanner& nal, std::vector<BYTE>* out) {
  const BYTE* unit = nal.GetData();
  std::size_t length = nal.GetDataLength();
  // The zero byte of a four-byte start code that follows stays with the unit before it; no unit ends in zero.
  while (length > 0 && unit[length - 1] == 0) --length;
  out->insert(out->end(), std::begin(kStartCode), std::end(kStartCode));
  out->insert(out->end(), unit, unit + length);
}

// The unit's sequence and picture parameter sets, in start-code form. They come before the first slice, so
// the scan ends there and never walks a picture's data.
void CollectSets(const BYTE* data, std::size_t size, std::vector<BYTE>* sps, std::vector<BYTE>* all) {
  CNalScanner nal;
  nal.Init(data, size);
  while (nal.NextNAL()) {
    const int type = nal.GetType();
    if (type >= kNalSlice && type <= kNalIdrSlice) break;
    if (type == kNalSps) AppendUnit(nal, sps);
    if (all && (type == kNalSps || type == kNalPps)) AppendUnit(nal, all);
  }
}

}  // namespace

void CInbandParameterSets::Reset(const BYTE* extradata, std::size_t size) {
  m_sequenceSets.clear();
  if (extradata) CollectSets(extradata, size, &m_sequenceSets, nullptr);
}

bool CInbandParameterSets::Changed(const BYTE* data, std::size_t size, std::vector<BYTE>* sets) {
  std::vector<BYTE> sps, all;
  if (!data) return false;
  CollectSets(data, size, &sps, &all);
  if (sps.empty() || sps == m_sequenceSets) return false;
  m_sequenceSets = std::move(sps);
  *sets = std::move(all);
  return true;
}
