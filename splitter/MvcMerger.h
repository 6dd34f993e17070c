#pragma once
// CMvcMerger: joins each base-view packet of a stereoscopic (MVC) video with the extension-view packet of the
// same decoding time, the base's bytes first, as an MVC decoder takes one access unit of both views. A base
// packet whose extension packet never comes is not delivered, nor is an extension packet without its base.
// The library hands the two views in no fixed order (its transport-stream reader gives a packet when the next
// one of its stream begins, so either view may run a few packets ahead), so packets of whichever view comes
// first wait for the other's.
#include <cstddef>
#include <deque>
#include <memory>

#include "splitter/Packet.h"

class CMvcMerger {
 public:
  // Packets of one view kept at most while the other view sends none; the oldest go first.
  static constexpr std::size_t kMaxWaiting = 256;

  // Each takes the packet. S_OK with *merged (the base packet, now with both payloads) when a pair is complete;
  // S_FALSE when nothing is ready; E_FAIL when the base's payload cannot grow (both packets are freed).
  HRESULT AddBase(Packet* base, Packet** merged);
  HRESULT AddExtension(Packet* extension, Packet** merged);
  // Forgets every packet waiting (after a seek, a rewind or a failed open).
  void Clear();

 private:
  using Queue = std::deque<std::unique_ptr<Packet>>;
  static HRESULT Join(std::unique_ptr<Packet> base, std::unique_ptr<Packet> extension, Packet** merged);
  static void Wait(Queue& queue, std::unique_ptr<Packet> packet);

  // Oldest first; at most one of them holds packets at a time.
  Queue m_bases;
  Queue m_extensions;
};
