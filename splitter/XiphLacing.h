#pragma once
// Xiph lacing: how Matroska and Ogg pack several codec headers (Vorbis, Theora) into one private-data block.
// Byte 0 is the number of packets minus one; then, for every packet but the last, its size as a run of 255s
// ended by a byte below 255 (the sum); then the packets back to back, the last one taking what is left.
#include <cstddef>
#include <vector>

#include "platform/base/WinTypes.h"

struct XiphPacket {
  const BYTE* data;
  std::size_t size;
};

// The packets of a laced block; false (packets cleared) when the sizes do not fit the block.
bool SplitXiphLacing(const BYTE* pData, std::size_t size, std::vector<XiphPacket>* packets);
