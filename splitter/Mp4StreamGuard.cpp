#include "splitter/Mp4StreamGuard.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
}

namespace {

// The guard of each watched stream, by the stream's own opaque value: the library hands a read function
// nothing else, and the value stays the stream's (closing a stream opened by URL depends on it).
std::mutex g_guardsLock;  // g_guards
std::map<void*, CMp4StreamGuard*> g_guards;

constexpr std::uint64_t kToTheEnd = UINT64_MAX;

}  // namespace

CMp4StreamGuard::CMp4StreamGuard(AVIOContext* pb) : m_pb(pb), m_opaque(pb->opaque), m_read(pb->read_packet) {
  {
    std::lock_guard guard(g_guardsLock);
    g_guards[m_opaque] = this;
  }
  pb->read_packet = &CMp4StreamGuard::ReadThunk;
}

CMp4StreamGuard::~CMp4StreamGuard() {
  if (m_pb) m_pb->read_packet = m_read;
  std::lock_guard guard(g_guardsLock);
  const auto found = g_guards.find(m_opaque);
  if (found != g_guards.end() && found->second == this) g_guards.erase(found);
}

int CMp4StreamGuard::ReadThunk(void* opaque, std::uint8_t* buffer, int size) {
  CMp4StreamGuard* self = nullptr;
  {
    std::lock_guard guard(g_guardsLock);
    const auto found = g_guards.find(opaque);
    if (found != g_guards.end()) self = found->second;
  }
  return self ? self->Read(buffer, size) : AVERROR(EIO);
}

int CMp4StreamGuard::Refuse() {
  m_refused = true;
  m_box.clear();
  m_ready.clear();
  m_served = 0;
  return AVERROR_INVALIDDATA;
}

int CMp4StreamGuard::Read(std::uint8_t* buffer, int size) {
  if (size <= 0) return 0;
  for (;;) {
    if (m_refused) return AVERROR_INVALIDDATA;
    if (m_served < m_ready.size()) {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), m_ready.size() - m_served);
      std::memcpy(buffer, m_ready.data() + m_served, n);
      m_served += n;
      return static_cast<int>(n);
    }
    if (m_ended) return AVERROR_EOF;
    if (m_passLeft > 0) {
      const int n = m_read(m_opaque, buffer, static_cast<int>(std::min<std::uint64_t>(m_passLeft, size)));
      if (n <= 0) {
        m_ended = n == 0 || n == AVERROR_EOF;
        return n == 0 ? AVERROR_EOF : n;
      }
      m_passLeft -= static_cast<std::uint64_t>(n);
      m_position += static_cast<std::uint64_t>(n);
      return n;
    }
    const int error = TakeNextBox();
    if (error < 0) return error;
  }
}

// Reads from the source until the box being taken holds `bytes` (or the source ends: AVERROR_EOF). Any other
// error leaves what was read in place, so that the library's next read goes on from there.
int CMp4StreamGuard::Pull(std::uint64_t bytes) {
  while (m_box.size() < bytes) {
    const std::size_t have = m_box.size();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - have, 1 << 16));
    m_box.resize(have + want);
    const int n = m_read(m_opaque, m_box.data() + have, static_cast<int>(want));
    m_box.resize(have + static_cast<std::size_t>(std::max(n, 0)));
    if (n <= 0) {
      if (n == 0 || n == AVERROR_EOF) m_ended = true;
      return n == 0 ? AVERROR_EOF : n;
    }
    m_position += static_cast<std::uint64_t>(n);
  }
  return 0;
}

// The next top-level box, read as far as deciding what the reader does with it: a box the reader parses is read
// whole and counted, any other is handed on from its header. Starting again after an error goes on where the
// reading stopped.
int CMp4StreamGuard::TakeNextBox() {
  const auto handOn = [this](std::uint64_t passLeft) {
    m_ready.swap(m_box);
    m_box.clear();
    m_served = 0;
    m_passLeft = m_ended ? 0 : passLeft;
    return 0;
  };
  int error = Pull(8);
  if (error == AVERROR_EOF || (error == 0 && m_box.size() < 8)) return handOn(0);
  if (error < 0) return error;
  Mp4Box box;
  box.start = m_position - m_box.size();
  box.size = ReadBigEndian(m_box.data(), 4);
  std::memcpy(box.type, m_box.data() + 4, 4);
  if (box.size == 1) {
    error = Pull(16);
    if (error == AVERROR_EOF) return handOn(0);
    if (error < 0) return error;
    box.size = ReadBigEndian(m_box.data() + 8, 8);
    box.header = 16;
  }
  const bool toTheEnd = box.size == 0;
  // The reader stops at a box too short for its own header: nothing after it is parsed.
  if (!toTheEnd && box.size < box.header) return handOn(kToTheEnd);
  const char* firstChild = nullptr;
  if ((box.Is("free") || box.Is("hoov")) && (toTheEnd || box.size - box.header >= 8)) {
    error = Pull(box.header + 8);
    if (error < 0 && error != AVERROR_EOF) return error;
    if (m_box.size() >= box.header + 8) firstChild = reinterpret_cast<const char*>(m_box.data() + box.header + 4);
  }
  if (!Mp4TopLevelBoxIsParsed(box, firstChild))
    return handOn(toTheEnd ? kToTheEnd : box.size - std::min<std::uint64_t>(box.size, m_box.size()));
  if (!toTheEnd && box.size > kMp4MaxStreamedBox) return Refuse();
  error = Pull(toTheEnd ? kMp4MaxStreamedBox + 1 : box.size);
  if (error < 0 && error != AVERROR_EOF) return error;
  if (m_box.size() > kMp4MaxStreamedBox) return Refuse();
  box.size = m_box.size();  // as the reader sees a box cut by the end of the stream
  const Mp4ReadAt read = Mp4MemoryReader(m_box.data(), m_box.size(), box.start);
  if (!m_budget.AddTopLevelBox(read, box) || !m_budget.Fits(m_position)) return Refuse();
  return handOn(0);
}
