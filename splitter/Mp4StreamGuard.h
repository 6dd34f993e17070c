#pragma once
// Watching a byte stream that cannot seek as the library reads it: each top-level box that the MP4/MOV reader
// parses is read ahead whole and counted (Mp4SampleTables.h) before the reader sees a byte of it, and once the
// stream declares more samples than the bytes it has brought can hold, the reader gets a read error instead of
// the box. Boxes the reader skips (the media data) pass through as they come.
#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
}

#include "splitter/Mp4SampleTables.h"

// A movie box larger than this in a stream that cannot seek is refused (a day of video needs some 60 MB).
inline constexpr std::uint64_t kMp4MaxStreamedBox = 64u << 20;

class CMp4StreamGuard {
 public:
  // Takes the place of `pb`'s read function, which it goes on reading the source with; `pb` must be at the
  // start of its source.
  explicit CMp4StreamGuard(AVIOContext* pb);
  // Gives `pb` its own read function back.
  ~CMp4StreamGuard();
  CMp4StreamGuard(const CMp4StreamGuard&) = delete;
  CMp4StreamGuard& operator=(const CMp4StreamGuard&) = delete;

  // The library has closed `pb` itself: the destructor leaves it alone.
  void Forget() { m_pb = nullptr; }
  bool Refused() const { return m_refused; }

 private:
  static int ReadThunk(void* opaque, std::uint8_t* buffer, int size);
  int Read(std::uint8_t* buffer, int size);
  int TakeNextBox();
  int Pull(std::uint64_t bytes);
  int Refuse();

  AVIOContext* m_pb;
  void* m_opaque;
  int (*m_read)(void*, std::uint8_t*, int);
  CMp4OpenBudget m_budget;
  std::vector<std::uint8_t> m_box;  // the top-level box being taken, from its start
  std::vector<std::uint8_t> m_ready;  // checked bytes the library has not read yet
  std::size_t m_served = 0;
  std::uint64_t m_position = 0;  // bytes taken from the source
  std::uint64_t m_passLeft = 0;  // bytes of a skipped box still to pass through
  bool m_ended = false;
  bool m_refused = false;
};
