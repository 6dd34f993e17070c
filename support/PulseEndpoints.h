#pragma once
// IAudioEndpoints over this session's PulseAudio server (or a PipeWire server speaking its protocol). Each
// object holds one short connection of its own: the library keeps nothing between two calls.
#include <memory>

#include "support/AudioEndpoints.h"

class CPulseMainloop;

class CPulseEndpoints final : public IAudioEndpoints {
 public:
  CPulseEndpoints();
  ~CPulseEndpoints() override;
  CPulseEndpoints(const CPulseEndpoints&) = delete;
  CPulseEndpoints& operator=(const CPulseEndpoints&) = delete;

  HRESULT Enumerate(std::vector<AudioEndpoint>* endpoints) override;
  HRESULT GetDefault(std::string* id) override;
  HRESULT SetDefault(const std::string& id) override;

 private:
  // Connects on first use; false when no server answers.
  bool Connected();

  std::unique_ptr<CPulseMainloop> m_loop;
  bool m_tried = false;
  bool m_connected = false;
};
