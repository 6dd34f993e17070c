/*
 * Turns encoded packets into FLV tags and hands them out in dts order across audio and video.
 * Adding a tag pushes it onto a heap, updates its stream's mark and wakes a waiting taker;
 * WaitForPacket consults the marks before releasing the front tag, while the GetPacket calls take
 * it at once. One mutex covers heap, video count and marks, and the Locked helpers need it held.
 * ExpectStreams belongs before a session's first tag, as it resets all three.
 */
#include "broadcast/OutputRtmpQueue.h"

#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
}

#include "broadcast/BroadcastGlobals.h"
#include "broadcast/Pipeline.h"

OutputRTMPQueue g_OutputRTMPQueue;

namespace {
// The encoder context of the stream the packet belongs to, from the running pipeline.
const AVCodecContext* EncoderOf(const AVPacket* packet) {
  for (const auto& ost : output_streams)
    if (ost->index == packet->stream_index) return ost->enc_ctx;
  return nullptr;
}
}  // namespace

bool OutputRTMPQueue::AddPacket(AVFormatContext* context, AVPacket* packet, int mediaType) {
  if (context == nullptr || packet == nullptr) return false;
  return AddTag(std::make_unique<FLVSTRUCT>(EncoderOf(packet), packet, mediaType == AVMEDIA_TYPE_VIDEO));
}

bool OutputRTMPQueue::AddTag(std::unique_ptr<FLVSTRUCT> tag) {
  if (!tag || tag->length == 0) return false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    const Clock::time_point now = Clock::now();
    const bool first = !m_marks[0].seen && !m_marks[1].seen;
    StreamMark& mark = m_marks[tag->isVideo ? 1 : 0];
    // The first dts is taken as it is, because a maximum against the initial 0 would hide a
    // negative one. Later a lower dts leaves the mark alone: 80 then 60 keeps 80.
    mark.lastDts = mark.seen ? std::max(mark.lastDts, tag->dts) : tag->dts;
    mark.seen = true;
    mark.lastAdded = now;
    // A stream still to come is given its time from the first tag of the session on.
    if (first)
      for (StreamMark& other : m_marks)
        if (!other.seen) other.lastAdded = now;
    if (tag->isVideo) ++m_nVideo;
    m_heap.push_back(std::move(tag));
    std::push_heap(m_heap.begin(), m_heap.end(), CmpPacketQueue());
  }
  m_added.notify_one();
  return true;
}

int OutputRTMPQueue::GetSize() {
  std::lock_guard<std::mutex> lock(m_lock);
  return static_cast<int>(m_heap.size());
}

int OutputRTMPQueue::GetVideoCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nVideo;
}

std::unique_ptr<FLVSTRUCT> OutputRTMPQueue::PopLocked() {
  if (m_heap.empty()) return nullptr;
  std::pop_heap(m_heap.begin(), m_heap.end(), CmpPacketQueue());
  std::unique_ptr<FLVSTRUCT> tag = std::move(m_heap.back());
  m_heap.pop_back();
  if (tag->isVideo) --m_nVideo;
  return tag;
}

std::unique_ptr<FLVSTRUCT> OutputRTMPQueue::GetPacket(int n) {
  if (n <= 0) return nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  return PopLocked();
}

std::unique_ptr<FLVSTRUCT> OutputRTMPQueue::GetPacketUnlimit() {
  std::lock_guard<std::mutex> lock(m_lock);
  return PopLocked();
}

// The stream marks survive, so later tags are still judged against each stream's last dts from
// before the clearing.
void OutputRTMPQueue::ClearRTMPBuffer() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_heap.clear();
  m_nVideo = 0;
}

void OutputRTMPQueue::ExpectStreams(bool video, bool audio) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_heap.clear();
  m_nVideo = 0;
  m_marks[0] = StreamMark{};
  m_marks[0].expected = audio;
  m_marks[1] = StreamMark{};
  m_marks[1].expected = video;
}

bool OutputRTMPQueue::MayLeaveLocked(Clock::time_point now, Clock::time_point* recheck) const {
  *recheck = Clock::time_point::max();
  if (m_heap.empty()) return false;
  const FLVSTRUCT& earliest = *m_heap.front();
  // With audio dts 40 in front and video last at 33, the tag waits, since video at 36 could still
  // come; once video queues 66 it leaves.
  const StreamMark& other = m_marks[earliest.isVideo ? 0 : 1];
  if (!other.seen && !other.expected) return true;
  if (other.seen && other.lastDts >= earliest.dts) return true;
  *recheck = other.lastAdded + kStalledStream;
  return now >= *recheck;
}

std::unique_ptr<FLVSTRUCT> OutputRTMPQueue::WaitForPacket(std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    const Clock::time_point now = Clock::now();
    Clock::time_point recheck;
    if (MayLeaveLocked(now, &recheck)) return PopLocked();
    // Tested after the tag check, so a limit of 0 still yields a tag that may leave now.
    if (now >= deadline) return nullptr;
    // An empty queue sets recheck to the maximum, so the deadline decides. Waking early does no
    // harm because the loop judges the front tag afresh.
    m_added.wait_until(lock, std::min(deadline, recheck));
  }
}

// Seven queued tags give 50 ms at 25 fps and 25 ms at 60; from 50 tags on the frame rate no longer
// matters.
int GetTimePause(int queued, int fps) {
  const bool fast = fps > 30;
  if (queued < 5) return fast ? 50 : 100;
  if (queued < 10) return fast ? 25 : 50;
  if (queued < 50) return fast ? 10 : 20;
  if (queued < 100) return 10;
  if (queued < 200) return 5;
  return 0;
}

int GetTimePause() { return GetTimePause(g_OutputRTMPQueue.GetSize(), g_BroadcastParameters.iFPS); }
