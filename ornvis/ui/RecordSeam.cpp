#include "ornvis/ui/RecordSeam.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

CRecordSeam::CRecordSeam(std::size_t holdLimitBytes, std::function<void(const std::string&)> log)
    : m_nHoldLimit(holdLimitBytes), m_log(std::move(log)) {}

CRecordSeam::~CRecordSeam() {
  StopHandOverThread();
  DropHeld();
  ReportHeld();
}

void CRecordSeam::Offer(SeamStream stream, BYTE* data, LONG length, std::int64_t stamp) {
  if (data == nullptr || length <= 0) return;
  std::lock_guard<std::mutex> lane(m_laneLock[static_cast<int>(stream)]);
  if (m_route == Route::Drop) return;
  if (stream == SeamStream::Video) m_nPicturesOffered.fetch_add(1, std::memory_order_relaxed);
  if (m_bPaused.load()) return;
  if (m_route == Route::Hold) {
    HoldLocked(stream, data, length, stamp);
    return;
  }
  m_pTarget->WriteBuffer(stream, data, length, stamp);
}

void CRecordSeam::HoldLocked(SeamStream stream, BYTE* data, LONG length, std::int64_t stamp) {
  auto dropped = [&] {
    (stream == SeamStream::Video ? m_nPicturesDropped : m_nSoundDropped).fetch_add(1, std::memory_order_relaxed);
  };
  const std::size_t size = static_cast<std::size_t>(length);
  {
    // The room is taken before the copy, so the copy runs outside the lock the hand-over thread pops under.
    std::lock_guard<std::mutex> hold(m_holdLock);
    if (size > m_nHoldLimit - m_nHeldBytes) return dropped();
    m_nHeldBytes += size;
  }
  try {
    HeldBuffer held{stream, stamp, std::vector<BYTE>(data, data + size)};
    std::lock_guard<std::mutex> hold(m_holdLock);
    m_held.push_back(std::move(held));
  } catch (const std::exception&) {
    // Out of memory: the streaming thread goes on without this buffer.
    std::lock_guard<std::mutex> hold(m_holdLock);
    m_nHeldBytes -= size;
    return dropped();
  }
  (stream == SeamStream::Video ? m_nPicturesHeld : m_nSoundHeld).fetch_add(1, std::memory_order_relaxed);
}

void CRecordSeam::Attach(ISeamTarget* target) {
  {
    std::scoped_lock lanes(m_laneLock[0], m_laneLock[1]);
    m_pTarget = target;
    bool ready;
    {
      std::lock_guard<std::mutex> lock(m_readyLock);
      m_bStop = false;
      ready = m_bReady;
    }
    // A library that said so during its start takes the live buffers from the first one on.
    std::lock_guard<std::mutex> hold(m_holdLock);
    if (ready && m_held.empty()) {
      m_route = Route::Write;
      return;
    }
  }
  try {
    m_handOver = std::thread([this, target] { HandOver(target); });
  } catch (const std::exception&) {
    // Without the thread nothing held could ever go: the part takes the live buffers only.
    DropHeld();
    std::scoped_lock lanes(m_laneLock[0], m_laneLock[1]);
    m_route = Route::Write;
  }
}

void CRecordSeam::Ready() {
  {
    std::lock_guard<std::mutex> lock(m_readyLock);
    m_bReady = true;
  }
  m_readyChanged.notify_all();
}

bool CRecordSeam::WaitUntilReady(std::unique_lock<std::mutex>& lock) {
  m_readyChanged.wait(lock, [this] { return m_bReady || m_bStop; });
  return !m_bStop;
}

void CRecordSeam::HandOver(ISeamTarget* target) {
  {
    std::unique_lock<std::mutex> lock(m_readyLock);
    if (!WaitUntilReady(lock)) return;
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_readyLock);
      if (m_bStop) return;
    }
    if (WriteHeld(target)) continue;
    // The hold looks empty: with both streams locked out nothing can be added, so if it still is, the live
    // buffers may go straight into the part from now on, after every held one.
    std::scoped_lock lanes(m_laneLock[0], m_laneLock[1]);
    std::lock_guard<std::mutex> hold(m_holdLock);
    if (m_held.empty()) {
      if (m_route == Route::Hold || m_route == Route::Drop) m_route = Route::Write;
      break;
    }
  }
  ReportHeld();
}

bool CRecordSeam::WriteHeld(ISeamTarget* target) {
  HeldBuffer next;
  {
    std::lock_guard<std::mutex> hold(m_holdLock);
    if (m_held.empty()) return false;
    next = std::move(m_held.front());
    m_held.pop_front();
    m_nHeldBytes -= next.bytes.size();
  }
  if (!target->WriteBuffer(next.stream, next.bytes.data(), static_cast<LONG>(next.bytes.size()), next.stamp)) {
    // The part has stopped: what is left stays held (and is dropped when the recording ends).
    std::lock_guard<std::mutex> lock(m_readyLock);
    m_bStop = true;
  }
  return true;
}

void CRecordSeam::StopHandOverThread() {
  {
    std::lock_guard<std::mutex> lock(m_readyLock);
    m_bStop = true;
  }
  m_readyChanged.notify_all();
  if (m_handOver.joinable()) m_handOver.join();
}

void CRecordSeam::Detach() {
  StopHandOverThread();
  {
    std::scoped_lock lanes(m_laneLock[0], m_laneLock[1]);
    m_pTarget = nullptr;
    m_route = Route::Hold;
  }
  std::lock_guard<std::mutex> lock(m_readyLock);
  m_bReady = false;
  m_bStop = false;
}

void CRecordSeam::Finish(ISeamTarget* target, DWORD waitMs) {
  {
    std::scoped_lock lanes(m_laneLock[0], m_laneLock[1]);
    if (m_pTarget != target || target == nullptr) return;  // handed over to the next part already
  }
  if (HeldBytes() > 0) {
    std::unique_lock<std::mutex> lock(m_readyLock);
    const bool ready = m_readyChanged.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_bReady; });
    lock.unlock();
    // Ready: the hand-over thread writes the rest and ends by itself.
    if (ready && m_handOver.joinable()) m_handOver.join();
  }
  Detach();
  DropHeld();
  ReportHeld();
}

void CRecordSeam::DropHeld() {
  std::lock_guard<std::mutex> hold(m_holdLock);
  for (const HeldBuffer& held : m_held)
    (held.stream == SeamStream::Video ? m_nPicturesDropped : m_nSoundDropped).fetch_add(1, std::memory_order_relaxed);
  m_held.clear();
  m_nHeldBytes = 0;
}

std::size_t CRecordSeam::HeldBytes() const {
  std::lock_guard<std::mutex> hold(m_holdLock);
  return m_nHeldBytes;
}

void CRecordSeam::ReportHeld() {
  const std::uint64_t pictures = m_nPicturesHeld.load(), sound = m_nSoundHeld.load();
  const std::uint64_t dropped = m_nPicturesDropped.load(), soundDropped = m_nSoundDropped.load();
  if (pictures == m_nReportedPictures && sound == m_nReportedSound && dropped == m_nReportedDropped &&
      soundDropped == m_nReportedSoundDropped)
    return;
  char line[256];
  std::snprintf(line, sizeof line,
                "Record: %llu pictures and %llu sound blocks held while a file was finished; %llu pictures and %llu "
                "sound blocks dropped (limit %zu MB)",
                static_cast<unsigned long long>(pictures - m_nReportedPictures),
                static_cast<unsigned long long>(sound - m_nReportedSound),
                static_cast<unsigned long long>(dropped - m_nReportedDropped),
                static_cast<unsigned long long>(soundDropped - m_nReportedSoundDropped), m_nHoldLimit >> 20);
  m_nReportedPictures = pictures;
  m_nReportedSound = sound;
  m_nReportedDropped = dropped;
  m_nReportedSoundDropped = soundDropped;
  if (m_log) m_log(line);
}
