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
  std::lock_guard<std::mutex> lock(m_lock);
  if (tag->isVideo) ++m_nVideo;
  m_heap.push_back(std::move(tag));
  std::push_heap(m_heap.begin(), m_heap.end(), CmpPacketQueue());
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

void OutputRTMPQueue::ClearRTMPBuffer() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_heap.clear();
  m_nVideo = 0;
}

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
