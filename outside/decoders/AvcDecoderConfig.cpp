/*
 * Builds an H.264 decoder configuration record from a run of length-prefixed parameter sets.
 * MakeAvcDecoderConfig sorts the units into sequence and picture sets, takes the profile and level
 * bytes from the first sequence set, and has AppendUnits write both groups back behind 16-bit
 * big-endian lengths.
 */
#include "outside/decoders/AvcDecoderConfig.h"

namespace {

constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

using Unit = std::vector<std::uint8_t>;

void AppendUnits(std::vector<std::uint8_t>& out, const std::vector<Unit>& units) {
  for (const Unit& unit : units) {
    out.push_back(static_cast<std::uint8_t>(unit.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(unit.size() & 0xFF));
    out.insert(out.end(), unit.begin(), unit.end());
  }
}

}  // namespace

std::vector<std::uint8_t> MakeAvcDecoderConfig(const std::uint8_t* units, std::size_t size, int nalLengthSize) {
  if (nalLengthSize != 1 && nalLengthSize != 2 && nalLengthSize != 4) return {};
  std::vector<Unit> sps, pps;
  std::size_t pos = 0;
  while (pos + 2 <= size) {
    const std::size_t length = (static_cast<std::size_t>(units[pos]) << 8) | units[pos + 1];
    pos += 2;
    // Skipping an empty unit keeps the read of unit[0] below within bounds.
    if (length == 0) continue;
    if (length > size - pos) return {};  // a unit running past the block: damaged
    const Unit unit(units + pos, units + pos + length);
    pos += length;
    const int type = unit[0] & 0x1F;
    // The record's header copies bytes 1 to 3 of the first set, so a shorter one cannot be used.
    if (type == kNalSps && unit.size() >= 4) sps.push_back(unit);
    if (type == kNalPps) pps.push_back(unit);
  }
  // The counts have 5 and 8 bits in the record.
  if (sps.empty() || sps.size() > 31 || pps.size() > 255) return {};

  // With 4-byte lengths and one sequence set the last two bytes are 0xFC | 3 = 0xFF and 0xE0 | 1 =
  // 0xE1.
  std::vector<std::uint8_t> config{1, sps[0][1], sps[0][2], sps[0][3],
                                   static_cast<std::uint8_t>(0xFC | (nalLengthSize - 1)),
                                   static_cast<std::uint8_t>(0xE0 | sps.size())};
  AppendUnits(config, sps);
  config.push_back(static_cast<std::uint8_t>(pps.size()));
  AppendUnits(config, pps);
  return config;
}
