#include "splitter/Mp4StreamGuard.h"

#include <gtest/gtest.h>

#include <cstring>

#include "MediaFixtures.h"
#include "Mp4Crafting.h"

namespace {

// A stream over bytes in memory that cannot seek, read in pieces of odd sizes.
class CMemoryStream {
 public:
  explicit CMemoryStream(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(777));
    pb = avio_alloc_context(buffer, 777, 0, this, &Read, nullptr, nullptr);
  }
  ~CMemoryStream() {
    av_freep(&pb->buffer);
    avio_context_free(&pb);
  }
  CMemoryStream(const CMemoryStream&) = delete;
  CMemoryStream& operator=(const CMemoryStream&) = delete;

  // Everything the stream gives until it ends or fails; *error is the failure, 0 at the end.
  std::vector<std::uint8_t> ReadAll(int* error) {
    std::vector<std::uint8_t> out;
    unsigned char piece[1000];
    for (int size = 1;; size = size % 997 + 13) {
      const int n = avio_read(pb, piece, size);
      if (n <= 0) {
        *error = n == AVERROR_EOF ? 0 : n;
        return out;
      }
      out.insert(out.end(), piece, piece + n);
    }
  }

  AVIOContext* pb;

 private:
  static int Read(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<CMemoryStream*>(opaque);
    // A few bytes at a time, as a network stream gives them.
    const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(size), 333, self->m_bytes.size() - self->m_at});
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buffer, self->m_bytes.data() + self->m_at, n);
    self->m_at += n;
    return static_cast<int>(n);
  }
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_at = 0;
};

// A watched stream gives every byte of real files unchanged (boxes read ahead, media data passed through), not
// MP4 files alike, and the stream's own reader is back once the watch ends.
TEST(Mp4StreamGuardTest, RealFilesComeThroughUnchanged) {
  std::string missing;
  for (const char* fixture : {"h264.mp4", "fragmented.mp4", "faststart.mp4", "gop.mov", "pcm.mov", "h264.mkv"}) {
    SCOPED_TRACE(fixture);
    if (FixtureForRow(fixture, &missing).empty()) continue;
    const std::vector<std::uint8_t> bytes = FixtureBytes(fixture);
    CMemoryStream stream(bytes);
    const auto ownReader = stream.pb->read_packet;
    int error = -1;
    {
      CMp4StreamGuard guard(stream.pb);
      EXPECT_EQ(stream.ReadAll(&error), bytes);
      EXPECT_FALSE(guard.Refused());
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(stream.pb->read_packet, ownReader);
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

// A stream whose tables declare far more than it holds is cut off before the reader sees the box that declares
// them: what comes through ends short, with an error.
TEST(Mp4StreamGuardTest, AMovieThatDeclaresTooMuchNeverReachesTheReader) {
  for (const mp4craft::HostileKind& kind : mp4craft::HostileKinds()) {
    SCOPED_TRACE(kind.what);
    const std::vector<std::uint8_t> bytes = kind.make(8192, 85000000);
    CMemoryStream stream(bytes);
    CMp4StreamGuard guard(stream.pb);
    int error = 0;
    const std::vector<std::uint8_t> seen = stream.ReadAll(&error);
    EXPECT_TRUE(guard.Refused());
    EXPECT_LT(error, 0);
    EXPECT_LT(seen.size(), bytes.size());
  }
}

}  // namespace
