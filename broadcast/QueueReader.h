#pragma once
// Taking pictures and sound from the intake queues for the encode loop: the first alignment of the two,
// the backlog rule, the no-input reports and the numbering of the pictures.
#include <chrono>
#include <cstdint>

struct QueuedEntry {
  std::uint8_t* data = nullptr;  // owned by the reader's caller once taken (av_free)
  int size = 0;
  std::int64_t pts = 0;          // pictures: their number
};

class CQueueReader {
 public:
  // True when an entry of the asked stream was taken. When not, the read flag of that stream is cleared.
  bool Read(bool video, QueuedEntry* entry);
  // After a Read that took nothing: returns once anything was queued since that Read, or after `limit`.
  void WaitForInput(std::chrono::milliseconds limit);
  std::int64_t FrameNumber() const { return m_nFrameNumber; }

 private:
  bool ReadLocked(bool video, QueuedEntry* entry);
  bool CanRead(bool video);
  bool Align(bool draining);
  void ReportNoInput(bool video);

  std::int64_t m_nFrameNumber = 0;
  std::uint64_t m_nAppendedSeen = 0;  // g_nAppendedEntries at the last Read
  bool m_bVideoRead = true;
  bool m_bAudioRead = true;
  std::int64_t m_nLastNoVideo = 0;  // microseconds of the previous report; 0 = never reported
  std::int64_t m_nLastNoAudio = 0;
};
