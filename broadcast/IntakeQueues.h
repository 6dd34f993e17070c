#pragma once
// The two intake queues between the host's media threads and the encode loop.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

struct VIDEOSTRUCT {
  int size;    // bytes of the buffer that count as the frame
  int width;   // the session frame size at the time of the call
  int height;
  std::int64_t time;  // the caller's stamp (100 ns)
  std::uint8_t* data; // owned by the entry; av_malloc'ed
};

struct AUDIOSTRUCT {
  int size;
  std::int64_t time;
  std::uint8_t* data;
};

// Guards both queues. It lives for the whole load, so a host thread that passed the exit check and is still
// converting a frame can never reach a lock that the session's end has already destroyed.
extern std::mutex LockVideo;
// The queues live in session storage (SessionStorage.h), as the pipeline does.
extern std::deque<VIDEOSTRUCT>& VideoBuf;
extern std::deque<AUDIOSTRUCT>& AudioBuf;
// Entries ever appended to either queue, guarded by LockVideo; the encode loop waits on g_QueueAppended for it
// to change instead of sleeping a fixed interval, so a frame is taken as soon as it is queued.
extern std::uint64_t g_nAppendedEntries;
extern std::condition_variable g_QueueAppended;
// The first alignment of sound and pictures is still to be done; armed again whenever the queues are emptied.
extern bool g_flagFirstReadBuffer;

// Frees every queued buffer, empties both queues and arms the first alignment.
void ClearVideoAudioBufferLock();
// At the library's unload, once no thread of the session is left: frees the queues and their storage.
void DestroyIntakeQueues();
// Gives back a queue buffer taken from the queue (storedLength: the entry's size). Large buffers are kept for
// the next frames instead of being freed; any other is freed. Any thread.
void ReleaseIntakeBuffer(std::uint8_t* data, int storedLength);
// Byte count of a queue buffer for a stored length: 128, or (n + 64) rounded up to 64.
std::size_t IntakeBufferSize(std::size_t storedLength);
// Both queues' counts, read under the lock.
void GetQueueCounts(std::size_t* videoCount, std::size_t* audioCount);
