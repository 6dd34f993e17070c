#pragma once
// The sizes the bridge's clients hold, counted per size: several of the bridge's cameras (and its loopback
// writer) may stream the same size at once, and the device's mask has one bit per size. A size's bit is set
// by its first holder and cleared only when its last holder lets go, so a client leaving never takes the
// size away from another that still streams it.
//
// Counts only this process's holders: other processes (the command-line client) set and clear their own
// bits, which a claim of ours may share.
#include <array>
#include <memory>
#include <mutex>

#include "include/StandardFrameSizes.h"

class CVirtualCameraDevice;

class CVcamSizeClaims {
 public:
  explicit CVcamSizeClaims(std::shared_ptr<CVirtualCameraDevice> device) : m_device(std::move(device)) {}

  // row: a StandardFrameSizes row (others are ignored). Every Claim is matched by one Release.
  void Claim(int row);
  void Release(int row);

 private:
  std::shared_ptr<CVirtualCameraDevice> m_device;
  std::mutex m_lock;  // guards m_holders; taken by the PipeWire thread and the loopback writer's thread
  std::array<int, kStandardFrameSizeCount> m_holders{};
};
