#pragma once
// Transport-stream surgery for tests: ffmpeg writes every stream under a PID of its own, while a Blu-ray
// TrueHD track carries its AC-3 core under the TrueHD PID, told apart by the PES extended stream id; and
// ffmpeg writes every H.264 stream with the H.264 stream type, while a 3D disc gives its second view the MVC
// stream type.
#include <cstdint>
#include <map>
#include <vector>

// The stream (188- or 192-byte packets) with every packet of fromPid moved under intoPid: continuity counters
// renumbered for the merged PID, the moved PES headers' extended stream id set to extendedStreamId, and
// fromPid's entry removed from the program map (its CRC made anew). Empty when the bytes are no transport stream.
std::vector<std::uint8_t> MoveUnderPid(const std::vector<std::uint8_t>& ts, int fromPid, int intoPid,
                                       std::uint8_t extendedStreamId);

// The stream with pid's entry in the program map given that stream type (its CRC made anew). Empty when the
// bytes are no transport stream.
std::vector<std::uint8_t> RetypeStream(const std::vector<std::uint8_t>& ts, int pid, std::uint8_t streamType);

// The stream with the NAL unit types of pid's H.264 payload changed by newTypes (old type to new type), the
// rest of each unit as it was: an H.264 stream made to look like the units of another kind. Empty when the
// bytes are no transport stream.
std::vector<std::uint8_t> RetypeNalUnits(const std::vector<std::uint8_t>& ts, int pid,
                                         const std::map<int, int>& newTypes);
