/*
 * Passes packets between threads in arrival order, with the queue and its byte total changed under
 * one lock so that readers see them agree. Push takes ownership, a pop hands it to the caller, and
 * Clear deletes what is left.
 */
#include "splitter/PacketFifo.h"

namespace {
std::size_t PayloadOf(const Packet* p) { return p ? static_cast<std::size_t>(p->GetDataSize()) : 0; }
}  // namespace

void CPacketFifo::Push(Packet* pPacket) {
  CAutoLock lock(&m_cs);
  m_queue.push_back(pPacket);
  m_bytes += PayloadOf(pPacket);
}

Packet* CPacketFifo::PopFront() {
  Packet* p = nullptr;
  TryPop(&p);
  return p;
}

bool CPacketFifo::TryPop(Packet** ppPacket, std::size_t* pCountBefore) {
  CAutoLock lock(&m_cs);
  if (pCountBefore != nullptr) *pCountBefore = m_queue.size();
  if (m_queue.empty()) return false;
  *ppPacket = m_queue.front();
  m_queue.pop_front();
  // Takes off what Push added, so a packet's payload size must not change while it is queued.
  m_bytes -= PayloadOf(*ppPacket);
  return true;
}

void CPacketFifo::Clear() {
  std::deque<Packet*> dropped;
  {
    CAutoLock lock(&m_cs);
    // Swapping empties the queue under the lock, while the packets are deleted after it is
    // released.
    dropped.swap(m_queue);
    m_bytes = 0;
  }
  for (Packet* p : dropped) delete p;
}

std::size_t CPacketFifo::Count() const {
  CAutoLock lock(&m_cs);
  return m_queue.size();
}

std::size_t CPacketFifo::Bytes() const {
  CAutoLock lock(&m_cs);
  return m_bytes;
}

void CPacketFifo::Fill(std::size_t* pCount, std::size_t* pBytes) const {
  CAutoLock lock(&m_cs);
  *pCount = m_queue.size();
  *pBytes = m_bytes;
}

Packet* CPacketFifo::At(std::size_t i) const {
  CAutoLock lock(&m_cs);
  return i < m_queue.size() ? m_queue[i] : nullptr;
}
