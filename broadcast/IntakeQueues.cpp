#include "broadcast/IntakeQueues.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
}

#include "broadcast/BroadcastExports.h"
#include "broadcast/BroadcastGlobals.h"
#include "broadcast/PixelConversion.h"
#include "broadcast/SessionStorage.h"
#include "broadcast/UnloadHook.h"

std::mutex LockVideo;
std::uint64_t g_nAppendedEntries = 0;
std::condition_variable g_QueueAppended;
bool g_flagFirstReadBuffer = true;

std::size_t IntakeBufferSize(std::size_t storedLength) {
  if (storedLength <= 64) return 128;
  return (storedLength + 64 + 63) / 64 * 64;
}

namespace {
// Freed picture buffers kept for the next pictures. A fresh allocation of a picture's size (1.4 MB at 720p)
// for every frame made the allocator hand the pages back and fault them in again, zero-filled, frame after
// frame: a quarter of a 720p recording's CPU. Only large buffers of one size are kept, and only a few.
constexpr std::size_t kSpareMinimumBytes = 256 * 1024;
constexpr std::size_t kSpareLimit = 16;
struct SpareBuffers {
  std::mutex lock;  // everything below; never held while converting or copying
  std::size_t bytes = 0;
  std::vector<std::uint8_t*> buffers;
  ~SpareBuffers() { FreeAllLocked(); }
  void FreeAllLocked() {
    for (std::uint8_t* buffer : buffers) av_free(buffer);
    buffers.clear();
  }
};
struct Queues {
  std::deque<VIDEOSTRUCT> video;
  std::deque<AUDIOSTRUCT> audio;
  SpareBuffers spare;
};
CSessionStorage<Queues> g_queues;
SpareBuffers& g_spare = g_queues->spare;
}  // namespace

std::deque<VIDEOSTRUCT>& VideoBuf = g_queues->video;
std::deque<AUDIOSTRUCT>& AudioBuf = g_queues->audio;

namespace {

std::uint8_t* TakeSpareBuffer(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(g_spare.lock);
  if (g_spare.bytes != bytes || g_spare.buffers.empty()) return nullptr;
  std::uint8_t* buffer = g_spare.buffers.back();
  g_spare.buffers.pop_back();
  return buffer;
}

// A queue buffer whose bytes from `written` on are zero (the stored length and the padding beyond what the
// caller fills), as a freshly zeroed one always was.
std::uint8_t* AllocateIntakeBuffer(std::size_t storedLength, std::size_t written) {
  const std::size_t bytes = IntakeBufferSize(storedLength);
  std::uint8_t* buffer = TakeSpareBuffer(bytes);
  if (buffer == nullptr) buffer = static_cast<std::uint8_t*>(av_malloc(bytes));
  if (buffer != nullptr && written < bytes) std::memset(buffer + written, 0, bytes - written);
  return buffer;
}

bool IsPackedFormat(int format) { return format == PIXEL_RGB24 || format == PIXEL_BGR24; }

// Appends to a queue, counts the append for the encode loop that waits for one and wakes it; the queue's
// length after.
template <typename Entry>
int Append(std::deque<Entry>& queue, Entry entry) {
  ArmExitHook();
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(LockVideo);
    queue.push_back(entry);
    ++g_nAppendedEntries;
    count = static_cast<int>(queue.size());
  }
  g_QueueAppended.notify_one();
  return count;
}

}  // namespace

BROADCAST_API int WriteVideoFrame(const std::uint8_t* data, std::uint32_t length, std::int64_t time) {
  if (g_flagExit.load()) return 0;
  if (data == nullptr || length == 0) return -1;
  const int format = g_BroadcastParameters.nPixelFormat;
  const int width = g_nWidth;
  const int height = g_nHeight;
  // A picture shorter than the session's frame size would be read (and converted) past its end; the
  // pair-wise conversion needs even sizes (every size a host offers is even).
  const std::size_t required = RequiredFrameBytes(format, width, height);
  if (required == 0 || length < required || width % 2 != 0 || height % 2 != 0) return -1;

  const std::size_t stored = IsPackedFormat(format) ? static_cast<std::size_t>(length / 1.5) : length;
  std::uint8_t* buffer = AllocateIntakeBuffer(stored, IsPackedFormat(format) ? required / 2 : length);
  if (buffer == nullptr) return -1;
  if (IsPackedFormat(format))
    ConvertPackedToI420(data, width, height, format == PIXEL_BGR24, buffer);
  else
    std::memcpy(buffer, data, length);

  return Append(VideoBuf, VIDEOSTRUCT{static_cast<int>(stored), width, height, time, buffer});
}

BROADCAST_API int WriteAudioFrame(const std::uint8_t* data, std::uint32_t length, std::int64_t time) {
  if (g_flagDisableAudio.load() || g_flagExit.load()) return 0;
  if (data == nullptr || length == 0) return -1;
  std::uint8_t* buffer = AllocateIntakeBuffer(length, length);
  if (buffer == nullptr) return -1;
  std::memcpy(buffer, data, length);

  return Append(AudioBuf, AUDIOSTRUCT{static_cast<int>(length), time, buffer});
}

void ClearVideoAudioBufferLock() {
  std::lock_guard<std::mutex> lock(LockVideo);
  for (VIDEOSTRUCT& entry : VideoBuf) av_free(entry.data);
  for (AUDIOSTRUCT& entry : AudioBuf) av_free(entry.data);
  VideoBuf.clear();
  AudioBuf.clear();
  g_flagFirstReadBuffer = true;
  std::lock_guard<std::mutex> spareLock(g_spare.lock);
  g_spare.FreeAllLocked();
}

void DestroyIntakeQueues() {
  ClearVideoAudioBufferLock();
  g_queues.Destroy();
}

void ReleaseIntakeBuffer(std::uint8_t* data, int storedLength) {
  if (data == nullptr) return;
  const std::size_t bytes = IntakeBufferSize(static_cast<std::size_t>(std::max(storedLength, 0)));
  if (bytes >= kSpareMinimumBytes) {
    std::lock_guard<std::mutex> lock(g_spare.lock);
    // A new frame size makes the kept buffers useless.
    if (g_spare.bytes != bytes) {
      g_spare.FreeAllLocked();
      g_spare.bytes = bytes;
    }
    if (g_spare.buffers.size() < kSpareLimit) {
      g_spare.buffers.push_back(data);
      return;
    }
  }
  av_free(data);
}

void GetQueueCounts(std::size_t* videoCount, std::size_t* audioCount) {
  std::lock_guard<std::mutex> lock(LockVideo);
  *videoCount = VideoBuf.size();
  *audioCount = AudioBuf.size();
}
