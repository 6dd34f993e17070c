#pragma once
// The sound devices of this session's PulseAudio server: its sources (monitor sources of sinks included)
// and its sinks, each with its name (what a stream connects to) and its description (what a person reads).
#include <string>
#include <vector>

enum class PulseDeviceKind { Source, Sink };

struct PulseDeviceInfo {
  std::string name;
  std::string description;
};

// In the server's order; empty when no server answers within the connection timeout.
std::vector<PulseDeviceInfo> ListPulseDevices(PulseDeviceKind kind);
