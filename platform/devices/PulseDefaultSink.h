#pragma once
// The sink that a playback stream opened without a device name plays into: the default sink of this
// session's PulseAudio server, with the source that monitors it (what is played there can be heard again
// on that source).
#include <string>

struct PulseSinkNames {
  std::string name;
  std::string description;
  std::string monitorSource;
};

// False when no server answers within the connection timeout, or it has no default sink.
bool FindPulseDefaultSink(PulseSinkNames* sink);
