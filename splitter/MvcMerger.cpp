#include "splitter/MvcMerger.h"

#include <climits>
#include <cstring>

namespace {

enum class Order { same, extensionOlder, extensionNewer };

// Packets without a decoding time belong to whichever packet of the other view they meet.
Order Compare(const Packet& base, const Packet& extension) {
  if (base.rtDTS == Packet::INVALID_TIME || extension.rtDTS == Packet::INVALID_TIME || base.rtDTS == extension.rtDTS)
    return Order::same;
  return extension.rtDTS < base.rtDTS ? Order::extensionOlder : Order::extensionNewer;
}

}  // namespace

HRESULT CMvcMerger::Join(std::unique_ptr<Packet> base, std::unique_ptr<Packet> extension, Packet** merged) {
  const int baseSize = base->GetDataSize(), extensionSize = extension->GetDataSize();
  if (extensionSize > 0) {
    if (baseSize > INT_MAX - extensionSize || base->SetDataSize(baseSize + extensionSize) < 0) return E_FAIL;
    std::memcpy(base->GetData() + baseSize, extension->GetData(), static_cast<std::size_t>(extensionSize));
  }
  *merged = base.release();
  return S_OK;
}

void CMvcMerger::Wait(Queue& queue, std::unique_ptr<Packet> packet) {
  if (queue.size() >= kMaxWaiting) queue.pop_front();
  queue.push_back(std::move(packet));
}

// Extension packets older than the base have lost their base; a newer one means this base's is gone.
HRESULT CMvcMerger::AddBase(Packet* packet, Packet** merged) {
  *merged = nullptr;
  std::unique_ptr<Packet> base(packet);
  while (!m_extensions.empty()) {
    switch (Compare(*base, *m_extensions.front())) {
      case Order::same: {
        std::unique_ptr<Packet> extension = std::move(m_extensions.front());
        m_extensions.pop_front();
        return Join(std::move(base), std::move(extension), merged);
      }
      case Order::extensionOlder: m_extensions.pop_front(); break;
      case Order::extensionNewer: return S_FALSE;
    }
  }
  Wait(m_bases, std::move(base));
  return S_FALSE;
}

// Base packets older than the extension have lost theirs; a newer one means this extension's base is gone.
HRESULT CMvcMerger::AddExtension(Packet* packet, Packet** merged) {
  *merged = nullptr;
  std::unique_ptr<Packet> extension(packet);
  while (!m_bases.empty()) {
    switch (Compare(*m_bases.front(), *extension)) {
      case Order::same: {
        std::unique_ptr<Packet> base = std::move(m_bases.front());
        m_bases.pop_front();
        return Join(std::move(base), std::move(extension), merged);
      }
      case Order::extensionNewer: m_bases.pop_front(); break;
      case Order::extensionOlder: return S_FALSE;
    }
  }
  Wait(m_extensions, std::move(extension));
  return S_FALSE;
}

void CMvcMerger::Clear() {
  m_bases.clear();
  m_extensions.clear();
}
