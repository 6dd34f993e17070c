#pragma once
// The playback devices the installer's library reads and sets: one entry per sink of the sound server,
// its name standing for the endpoint ID and its description for the device description.
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

struct AudioEndpoint {
  std::string id;
  std::string description;
};

class IAudioEndpoints {
 public:
  virtual ~IAudioEndpoints() = default;
  // The active playback devices in the server's order; a failure when the server cannot be asked.
  virtual HRESULT Enumerate(std::vector<AudioEndpoint>* endpoints) = 0;
  // The default device's ID; S_FALSE (and an empty ID) when there is none.
  virtual HRESULT GetDefault(std::string* id) = 0;
  virtual HRESULT SetDefault(const std::string& id) = 0;
};
