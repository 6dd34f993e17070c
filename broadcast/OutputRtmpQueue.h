#pragma once
// The tag queue between the encoder thread and the RTMP sender: tags leave earliest DTS first, so audio and
// video interleave by time whatever order the encoders produced them in (librtmp sends times as deltas per
// channel, and a time going backwards would wrap).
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

 private:
  std::unique_ptr<FLVSTRUCT> PopLocked();

  std::mutex m_lock;
  std::vector<std::unique_ptr<FLVSTRUCT>> m_heap;
  int m_nVideo = 0;
};

extern OutputRTMPQueue g_OutputRTMPQueue;

// Milliseconds the sender sleeps between passes, by the number of queued tags and the frame rate.
int GetTimePause(int queued, int fps);
int GetTimePause();
