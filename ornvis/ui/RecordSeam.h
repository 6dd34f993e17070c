#pragma once
// CRecordSeam: where the picture and sound buffers of a recording go, for the whole recording. A long recording
// is split into numbered files, one streaming-library session each, and one library session must finish
// before the next can start; the sources keep running across that seam, and what they deliver meanwhile is
// held here, in arrival order with the stamps it came with, and handed to the next part before anything newer.
//
// Threads: Offer runs on the sources' streaming threads and never waits for the finishing of a part: it
// either writes into the running part, or copies the buffer into the hold, or drops it. Attach, Detach and
// Finish run on the UI thread; Ready on any thread (the library's encoder thread). The hold is written into a
// new part by a thread of the seam's own, so the streaming threads never carry that backlog.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/WinTypes.h"

enum class SeamStream : int { Video = 0, Audio = 1 };

// The part that takes the buffers: one library session.
class ISeamTarget {
 public:
  // One buffer with the stamp it arrived with; false once the part takes nothing more (it has stopped).
  virtual bool WriteBuffer(SeamStream stream, BYTE* data, LONG length, std::int64_t stamp) = 0;

 protected:
  ~ISeamTarget() = default;
};

class CRecordSeam {
 public:
  // holdLimitBytes: the most the hold keeps; a buffer that would go past it is dropped and counted.
  // log: where the seam reports what it held and dropped (called on the seam's thread or the UI thread).
  CRecordSeam(std::size_t holdLimitBytes, std::function<void(const std::string&)> log);
  ~CRecordSeam();
  CRecordSeam(const CRecordSeam&) = delete;
  CRecordSeam& operator=(const CRecordSeam&) = delete;

  // Streaming threads. Until the first part is ready, buffers are dropped (the first part starts at its
  // library's start, as a recording always did); after a Detach they are held.
  void Offer(SeamStream stream, BYTE* data, LONG length, std::int64_t stamp);

  // The part takes buffers once Ready is called: the held ones first, in order, then the live ones directly.
  void Attach(ISeamTarget* target);
  // The running part's library now keeps every buffer it is given (its start line has come).
  void Ready();
  // From the return on, nothing is written into the part and every new buffer is held. Waits for a write in
  // progress (one buffer) and stops the hand-over thread.
  void Detach();
  // The part ends for good and its sources are gone: what is still held goes into it first, when its library
  // becomes ready within waitMs; whatever cannot go is dropped and reported. Then as Detach.
  void Finish(ISeamTarget* target, DWORD waitMs);

  // No buffer is taken while set (the record-pause button).
  std::atomic<bool> m_bPaused{false};

  // Pictures over the whole recording: offered while the recording took them (pause included), held over a
  // seam, dropped at the hold's limit.
  std::uint64_t PicturesOffered() const { return m_nPicturesOffered.load(); }
  std::uint64_t PicturesHeld() const { return m_nPicturesHeld.load(); }
  std::uint64_t PicturesDropped() const { return m_nPicturesDropped.load(); }
  std::size_t HeldBytes() const;

 private:
  enum class Route { Drop, Hold, Write };
  struct HeldBuffer {
    SeamStream stream;
    std::int64_t stamp;
    std::vector<BYTE> bytes;
  };

  void HoldLocked(SeamStream stream, BYTE* data, LONG length, std::int64_t stamp);
  void HandOver(ISeamTarget* target);
  bool WaitUntilReady(std::unique_lock<std::mutex>& lock);
  bool WriteHeld(ISeamTarget* target);
  void StopHandOverThread();
  void ReportHeld();
  void DropHeld();

  // One per stream; its streaming thread holds it for the whole of an Offer, a write into the part included.
  // Route and m_pTarget are changed only under both (video first).
  std::mutex m_laneLock[2];
  Route m_route = Route::Drop;
  ISeamTarget* m_pTarget = nullptr;

  mutable std::mutex m_holdLock;  // the hold and its byte count; never held during a copy or a write
  std::deque<HeldBuffer> m_held;
  std::size_t m_nHeldBytes = 0;
  const std::size_t m_nHoldLimit;

  std::mutex m_readyLock;  // m_bReady and m_bStop, with m_readyChanged
  std::condition_variable m_readyChanged;
  bool m_bReady = false;
  bool m_bStop = false;
  std::thread m_handOver;  // started by Attach, ended by Detach

  std::function<void(const std::string&)> m_log;
  std::atomic<std::uint64_t> m_nPicturesOffered{0};
  std::atomic<std::uint64_t> m_nPicturesHeld{0};
  std::atomic<std::uint64_t> m_nPicturesDropped{0};
  std::atomic<std::uint64_t> m_nSoundHeld{0};
  std::atomic<std::uint64_t> m_nSoundDropped{0};
  std::uint64_t m_nReportedPictures = 0, m_nReportedSound = 0, m_nReportedDropped = 0, m_nReportedSoundDropped = 0;
};
