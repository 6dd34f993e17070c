#pragma once
// CPulseStream: one PulseAudio record or playback stream on a connection of its own. It opens corked (no
// sound moves until Start); Read and Write block until the data is there or the room is free, and return
// early when the stream is interrupted or the server goes away, so a filter's streaming thread can always
// be released by a state change.
//
// Start, Pause, Flush and Interrupt may come from another thread than the one in Read or Write; the
// object itself must outlive both.
#include <pulse/stream.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/devices/PulseMainloop.h"
#include "platform/dshow/core/DShowErrors.h"

enum class PulseDirection { Record, Playback };

// A blocked Read or Write looks at least this often whether it should give up, even if no wake-up comes.
inline constexpr std::chrono::milliseconds kPulseWaitSlice{100};

class CPulseStream {
 public:
  // device: a source name to record from, or a sink name to play into; empty for the server's default.
  // latencyBytes: how much sound the server keeps buffered (playback) or hands over at a time (record).
  // nullptr with *phr = VFW_E_NO_AUDIO_HARDWARE when no server answers or the device refuses the stream.
  static std::unique_ptr<CPulseStream> Open(PulseDirection direction, const std::string& device,
                                            const pa_sample_spec& spec, size_t latencyBytes, HRESULT* phr);
  ~CPulseStream();
  CPulseStream(const CPulseStream&) = delete;
  CPulseStream& operator=(const CPulseStream&) = delete;

  // Fills all of bytes: S_OK; S_FALSE when interrupted first; E_FAIL when the stream broke.
  HRESULT Read(BYTE* data, size_t bytes);
  // Hands all of bytes to the server: S_OK; S_FALSE when interrupted, or when giveUp (asked at least every
  // kPulseWaitSlice while waiting for room) says so, first; E_FAIL when the stream broke.
  HRESULT Write(const BYTE* data, size_t bytes, const std::function<bool()>& giveUp = {});

  // Sound moves (Start) or halts where it is (Pause). Start on a record stream first drops what was
  // recorded before, so reading resumes with sound of the moment.
  void Start();
  void Pause();
  // Drops what the server holds for the stream (unplayed or unread sound).
  void Flush();
  // Playback: waits until the server has played everything written so far (a paused stream waits for
  // Start). S_OK when played out; S_FALSE when interrupted, or when giveUp (asked as in Write) says so,
  // first; E_FAIL when the stream broke.
  HRESULT Drain(const std::function<bool()>& giveUp = {});
  // Ends the Read or Write in progress and every later one (S_FALSE), until Resume.
  void Interrupt();
  void Resume();

 private:
  CPulseStream(std::unique_ptr<CPulseMainloop> loop, PulseDirection direction);
  bool Connect(const std::string& device, const pa_sample_spec& spec, size_t latencyBytes);
  // Waits until the stream can read or write, or must give up; the bytes available, 0 when giving up.
  size_t WaitForRoomOrData(HRESULT* phr, const std::function<bool()>& giveUp);
  bool Broken() const;  // under the mainloop lock
  void RunOperation(pa_operation* operation);

  std::unique_ptr<CPulseMainloop> m_loop;
  PulseDirection m_direction;
  pa_stream* m_stream = nullptr;
  std::atomic<bool> m_interrupted{false};
  std::atomic<bool> m_dropPending{false};  // Start asks the reading thread to forget its partial fragment
  // A record fragment the server handed over, read only in part so far (streaming thread only).
  std::vector<BYTE> m_pending;
  size_t m_pendingUsed = 0;
};
