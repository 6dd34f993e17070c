#pragma once
// The tag queue between the encoder thread and the RTMP sender: tags leave earliest DTS first, so audio and
// video interleave by time whatever order the encoders produced them in (librtmp sends times as deltas per
// channel, and a time going backwards would wrap).
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "broadcast/FlvTag.h"

struct AVFormatContext;
struct AVPacket;

// A tag rises above its parent only while its dts is strictly smaller.
struct CmpPacketQueue {
  bool operator()(const std::unique_ptr<FLVSTRUCT>& a, const std::unique_ptr<FLVSTRUCT>& b) const {
    return a->dts > b->dts;
  }
};

class OutputRTMPQueue {
 public:
  // Builds the tag of the packet (key marking only for video) and queues it; false for a NULL argument or a
  // packet that gives no tag.
  bool AddPacket(AVFormatContext* context, AVPacket* packet, int mediaType);
  // Queues a built tag; false for an empty one.
  bool AddTag(std::unique_ptr<FLVSTRUCT> tag);
  int GetSize();
  int GetVideoCount();
  // NULL when n <= 0 or the queue is empty; else the earliest tag.
  std::unique_ptr<FLVSTRUCT> GetPacket(int n);
  std::unique_ptr<FLVSTRUCT> GetPacketUnlimit();
  void ClearRTMPBuffer();

  // The streams the session's encoders will queue tags for; forgets what was queued before. Until a stream
  // given here has queued its first tag, tags of the other one wait for it (see WaitForPacket).
  void ExpectStreams(bool video, bool audio);
  // The sender's take: the earliest tag once it may leave, waiting up to `limit` for one; NULL when none may
  // leave by then. Each stream's tags arrive in dts order but the two streams' do not quite interleave (an
  // AAC packet may come just before a picture with an earlier dts), and librtmp sends times as deltas, so a
  // tag may leave once the other stream has queued a tag at or after its dts (nothing earlier can follow),
  // or once that stream has queued nothing for kStalledStream (a stream that stopped must not hold the
  // other back for good).
  std::unique_ptr<FLVSTRUCT> WaitForPacket(std::chrono::milliseconds limit);
  static constexpr std::chrono::milliseconds kStalledStream{500};

 private:
  using Clock = std::chrono::steady_clock;
  // What the queue has seen of one stream.
  struct StreamMark {
    bool expected = false;
    bool seen = false;
    std::int64_t lastDts = 0;     // the largest dts queued
    Clock::time_point lastAdded;  // when it last queued a tag (or, before its first, when the first tag came)
  };

  std::unique_ptr<FLVSTRUCT> PopLocked();
  // True when the earliest tag may leave now; the time at which that could change otherwise.
  bool MayLeaveLocked(Clock::time_point now, Clock::time_point* recheck) const;

  std::mutex m_lock;  // everything below
  std::condition_variable m_added;
  std::vector<std::unique_ptr<FLVSTRUCT>> m_heap;
  int m_nVideo = 0;
  StreamMark m_marks[2];  // [0] audio, [1] video
};

extern OutputRTMPQueue g_OutputRTMPQueue;

// Milliseconds the sender sleeps between passes, by the number of queued tags and the frame rate.
int GetTimePause(int queued, int fps);
int GetTimePause();
