#include "TsSharedPid.h"

#include <cstddef>
#include <map>

namespace {

constexpr std::size_t kTsPacket = 188;

std::uint32_t MpegCrc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<std::uint32_t>(data[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

int PidOf(const std::uint8_t* p) { return ((p[1] & 0x1F) << 8) | p[2]; }

// The offset of the payload within the 188 bytes; kTsPacket when there is none.
std::size_t PayloadOffset(const std::uint8_t* p) {
  const int control = (p[3] >> 4) & 3;
  if (!(control & 1)) return kTsPacket;
  return control & 2 ? 5 + p[4] : 4;
}

// The extended stream id byte of a PES header that has one (ffmpeg's m2ts AC-3 packets do).
void SetExtendedStreamId(std::uint8_t* pes, std::size_t room, std::uint8_t id) {
  if (room < 9 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return;
  const std::uint8_t flags = pes[7];
  std::size_t at = 9;
  const std::pair<int, std::size_t> fields[] = {{0x80, 5}, {0x40, 5}, {0x20, 6}, {0x10, 3}, {0x08, 1}, {0x04, 1}, {0x02, 2}};
  for (const auto& [bit, size] : fields)
    if (flags & bit) at += size;
  if (!(flags & 0x01) || at >= room) return;
  const std::uint8_t extension = pes[at++];
  if (extension & 0x80) at += 16;
  if ((extension & 0x40) && at < room) at += 1 + pes[at];
  if (extension & 0x20) at += 2;
  if (extension & 0x10) at += 2;
  if ((extension & 0x01) && at + 1 < room) pes[at + 1] = id;
}

// Gives a program map section (up to `end`, where its CRC goes) its CRC anew.
void SealSection(std::uint8_t* section, std::size_t end) {
  const std::uint32_t crc = MpegCrc32(section, end);
  for (int i = 0; i < 4; ++i) section[end + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

// Drops the program map's entry for pid (a map that fits one packet, as ffmpeg writes it).
void DropFromProgramMap(std::uint8_t* section, std::size_t room, int pid) {
  const std::size_t length = ((section[1] & 0x0F) << 8) | section[2];
  if (length + 3 > room || length < 13) return;
  const std::size_t infoLength = ((section[10] & 0x0F) << 8) | section[11];
  std::size_t read = 12 + infoLength, write = read;
  const std::size_t end = 3 + length - 4;
  while (read + 5 <= end) {
    const std::size_t entry = 5 + (((section[read + 3] & 0x0F) << 8) | section[read + 4]);
    if ((((section[read + 1] & 0x1F) << 8) | section[read + 2]) != pid) {
      for (std::size_t i = 0; i < entry; ++i) section[write + i] = section[read + i];
      write += entry;
    }
    read += entry;
  }
  const std::size_t newLength = write + 4 - 3;
  section[1] = static_cast<std::uint8_t>((section[1] & 0xF0) | (newLength >> 8));
  section[2] = static_cast<std::uint8_t>(newLength);
  SealSection(section, write);
  for (std::size_t i = write + 4; i < room; ++i) section[i] = 0xFF;
}

// Sets the stream type of pid's entry in the program map.
void RetypeInProgramMap(std::uint8_t* section, std::size_t room, int pid, std::uint8_t streamType) {
  const std::size_t length = ((section[1] & 0x0F) << 8) | section[2];
  if (length + 3 > room || length < 13) return;
  const std::size_t infoLength = ((section[10] & 0x0F) << 8) | section[11];
  const std::size_t end = 3 + length - 4;
  for (std::size_t at = 12 + infoLength; at + 5 <= end; at += 5 + (((section[at + 3] & 0x0F) << 8) | section[at + 4]))
    if ((((section[at + 1] & 0x1F) << 8) | section[at + 2]) == pid) section[at] = streamType;
  SealSection(section, end);
}

// The packet size: 188, or 192 for Blu-ray's packets with a time code in front; 0 for bytes that are no
// transport stream.
std::size_t PacketStride(const std::vector<std::uint8_t>& ts) {
  const std::size_t stride = ts.size() >= 192 && ts[4] == 0x47 ? 192 : kTsPacket;
  if (ts.size() < stride || ts.size() % stride != 0 || ts[stride - kTsPacket] != 0x47) return 0;
  return stride;
}

// The section of a program map that begins in this packet (right after its pointer field), or null.
std::uint8_t* ProgramMapSection(std::uint8_t* p, std::size_t payload) {
  const bool unitStart = p[1] & 0x40;
  return unitStart && payload + 1 < kTsPacket && p[payload] == 0 && p[payload + 1] == 0x02 ? p + payload + 1 : nullptr;
}

}  // namespace

std::vector<std::uint8_t> MoveUnderPid(const std::vector<std::uint8_t>& ts, int fromPid, int intoPid,
                                       std::uint8_t extendedStreamId) {
  const std::size_t stride = PacketStride(ts);
  if (stride == 0) return {};
  const std::size_t lead = stride - kTsPacket;
  std::vector<std::uint8_t> out = ts;
  std::map<int, int> counters;
  for (std::size_t at = 0; at < out.size(); at += stride) {
    std::uint8_t* p = out.data() + at + lead;
    if (p[0] != 0x47) return {};
    const std::size_t payload = PayloadOffset(p);
    const bool unitStart = p[1] & 0x40;
    if (PidOf(p) == fromPid) {
      p[1] = static_cast<std::uint8_t>((p[1] & 0xE0) | (intoPid >> 8));
      p[2] = static_cast<std::uint8_t>(intoPid);
      if (unitStart && payload < kTsPacket) SetExtendedStreamId(p + payload, kTsPacket - payload, extendedStreamId);
    }
    if (std::uint8_t* section = ProgramMapSection(p, payload))
      DropFromProgramMap(section, kTsPacket - payload - 1, fromPid);
    if (p[3] & 0x10) {  // the counter counts packets that carry a payload
      int& counter = counters.try_emplace(PidOf(p), -1).first->second;
      counter = (counter + 1) & 0x0F;
      p[3] = static_cast<std::uint8_t>((p[3] & 0xF0) | counter);
    }
  }
  return out;
}

std::vector<std::uint8_t> RetypeStream(const std::vector<std::uint8_t>& ts, int pid, std::uint8_t streamType) {
  const std::size_t stride = PacketStride(ts);
  if (stride == 0) return {};
  std::vector<std::uint8_t> out = ts;
  for (std::size_t at = stride - kTsPacket; at < out.size(); at += stride) {
    std::uint8_t* p = out.data() + at;
    if (p[0] != 0x47) return {};
    const std::size_t payload = PayloadOffset(p);
    if (std::uint8_t* section = ProgramMapSection(p, payload))
      RetypeInProgramMap(section, kTsPacket - payload - 1, pid, streamType);
  }
  return out;
}

std::vector<std::uint8_t> RetypeNalUnits(const std::vector<std::uint8_t>& ts, int pid,
                                         const std::map<int, int>& newTypes) {
  const std::size_t stride = PacketStride(ts);
  if (stride == 0) return {};
  std::vector<std::uint8_t> out = ts;
  std::uint32_t window = 0xFFFFFFFF;  // the last bytes of the PID's payload, across its packets
  for (std::size_t at = stride - kTsPacket; at < out.size(); at += stride) {
    std::uint8_t* p = out.data() + at;
    if (p[0] != 0x47) return {};
    if (PidOf(p) != pid) continue;
    for (std::size_t i = PayloadOffset(p); i < kTsPacket; ++i) {
      if ((window & 0xFFFFFF) == 0x000001) {
        const auto type = newTypes.find(p[i] & 0x1F);
        if (type != newTypes.end()) p[i] = static_cast<std::uint8_t>((p[i] & 0xE0) | type->second);
      }
      window = (window << 8) | p[i];
    }
  }
  return out;
}
