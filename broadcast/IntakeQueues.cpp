#include "broadcast/IntakeQueues.h"

#include <cstring>

extern "C" {
#include <libavutil/mem.h>
}

#include "broadcast/BroadcastExports.h"
#include "broadcast/BroadcastGlobals.h"
#include "broadcast/PixelConversion.h"

std::mutex LockVideo;
std::deque<VIDEOSTRUCT> VideoBuf;
std::deque<AUDIOSTRUCT> AudioBuf;
bool g_flagFirstReadBuffer = true;

std::size_t IntakeBufferSize(std::size_t storedLength) {
  if (storedLength <= 64) return 128;
  return (storedLength + 64 + 63) / 64 * 64;
}

namespace {
std::uint8_t* AllocateIntakeBuffer(std::size_t storedLength) {
  return static_cast<std::uint8_t*>(av_mallocz(IntakeBufferSize(storedLength)));
}

bool IsPackedFormat(int format) { return format == PIXEL_RGB24 || format == PIXEL_BGR24; }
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
  std::uint8_t* buffer = AllocateIntakeBuffer(stored);
  if (buffer == nullptr) return -1;
  if (IsPackedFormat(format))
    ConvertPackedToI420(data, width, height, format == PIXEL_BGR24, buffer);
  else
    std::memcpy(buffer, data, length);

  std::lock_guard<std::mutex> lock(LockVideo);
  VideoBuf.push_back({static_cast<int>(stored), width, height, time, buffer});
  return static_cast<int>(VideoBuf.size());
}

BROADCAST_API int WriteAudioFrame(const std::uint8_t* data, std::uint32_t length, std::int64_t time) {
  if (g_flagDisableAudio.load() || g_flagExit.load()) return 0;
  if (data == nullptr || length == 0) return -1;
  std::uint8_t* buffer = AllocateIntakeBuffer(length);
  if (buffer == nullptr) return -1;
  std::memcpy(buffer, data, length);

  std::lock_guard<std::mutex> lock(LockVideo);
  AudioBuf.push_back({static_cast<int>(length), time, buffer});
  return static_cast<int>(AudioBuf.size());
}

void ClearVideoAudioBufferLock() {
  std::lock_guard<std::mutex> lock(LockVideo);
  for (VIDEOSTRUCT& entry : VideoBuf) av_free(entry.data);
  for (AUDIOSTRUCT& entry : AudioBuf) av_free(entry.data);
  VideoBuf.clear();
  AudioBuf.clear();
  g_flagFirstReadBuffer = true;
}

void GetQueueCounts(std::size_t* videoCount, std::size_t* audioCount) {
  std::lock_guard<std::mutex> lock(LockVideo);
  *videoCount = VideoBuf.size();
  *audioCount = AudioBuf.size();
}
