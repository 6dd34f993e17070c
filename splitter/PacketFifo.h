#pragma once
// CPacketFifo: a locked queue of owned packets with its count and the sum of their payload bytes. A null
// entry stands for the end of the stream.
#include <cstdint>
#include <deque>

#include "platform/dshow/core/CritSec.h"
#include "splitter/Packet.h"

class CPacketFifo {
 public:
  CPacketFifo() = default;
  ~CPacketFifo() { Clear(); }
  CPacketFifo(const CPacketFifo&) = delete;
  CPacketFifo& operator=(const CPacketFifo&) = delete;

  void Push(Packet* pPacket);
  // The first entry, or null when empty (check Count first: an end-of-stream mark is null too).
  Packet* PopFront();
  // Takes the first entry when there is one; false when empty.
  bool TryPop(Packet** ppPacket, std::size_t* pCountBefore = nullptr);
  void Clear();
  std::size_t Count() const;
  std::size_t Bytes() const;
  void Fill(std::size_t* pCount, std::size_t* pBytes) const;

  // For the stream parser's unit queue, used by one thread: peek without taking.
  Packet* At(std::size_t i) const;

 private:
  mutable CCritSec m_cs;  // everything below
  std::deque<Packet*> m_queue;
  std::size_t m_bytes = 0;
};
