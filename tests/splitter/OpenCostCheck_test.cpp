#include "splitter/OpenCostCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "FileByteStream.h"
#include "MediaFixtures.h"
#include "Mp4Crafting.h"
#include "tests/splitter/DemuxerHolder.h"

namespace {

// Every way a source reaches the library's MP4/MOV reader.
enum class Way { path, fileUrl, dataUrl, seekableStream, streamThatCannotSeek };
struct WayName {
  Way way;
  const char* name;
};
constexpr WayName kWays[] = {{Way::path, "path"},
                             {Way::fileUrl, "file: URL"},
                             {Way::dataUrl, "data: URL"},
                             {Way::seekableStream, "seekable byte stream"},
                             {Way::streamThatCannotSeek, "byte stream that cannot seek"}};

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | ((i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    for (std::size_t k = 0; k < 4; ++k) out += k <= (bytes.size() - i) ? kDigits[(n >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

std::string WriteTemp(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = ::testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Opens the file that way; the demuxer's result, with its context checked against it. Skips (true) a data: URL
// of a file too large for a URL.
HRESULT OpenThatWay(Way way, const std::string& path, bool* skipped) {
  // The stream outlives the demuxer, as the input pin's outlives its source.
  CFileByteStream stream(path, way == Way::seekableStream);
  CDemuxerHolder d;
  HRESULT hr = E_UNEXPECTED;
  *skipped = false;
  switch (way) {
    case Way::path:
      hr = d.Open(path);
      break;
    case Way::fileUrl:
      hr = d.Open("file:" + path);
      break;
    case Way::dataUrl: {
      std::ifstream in(path, std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string url = "data:video/mp4;base64," + Base64(bytes);
      if (url.size() > 4000) return *skipped = true, S_OK;
      hr = d.Open(url);
      break;
    }
    case Way::seekableStream:
    case Way::streamThatCannotSeek: {
      hr = d->OpenSource(stream.pb, nullptr, nullptr, FALSE, TRUE);
      EXPECT_EQ(d->FormatContext() != nullptr, hr == S_OK);
      if (hr == S_OK) {
        // Reading on goes through the watch of a stream that cannot seek, to the end.
        for (const auto type : {CBaseDemuxer::video, CBaseDemuxer::audio}) {
          const auto* list = d->GetStreams(type);
          if (!list->empty()) d->SetActiveStream(type, list->front().pid);
        }
        Packet* p = nullptr;
        for (int i = 0; i < 100000 && d->GetNextPacket(&p) != E_FAIL; ++i) {
          delete p;
          p = nullptr;
        }
        delete p;
      }
      return hr;
    }
  }
  EXPECT_EQ(d->FormatContext() != nullptr, hr == S_OK);
  return hr;
}

// A few KB declaring a million and a half samples (700 times what they hold), in every kind of table and every
// place the library's reader finds one, is refused whichever way it is opened (by name, with or without a scheme, or as a stream handed in that can
// seek or not), with nothing left open; files as ffmpeg writes them open every way, fragmented ones and raw
// sound included.
TEST(OpenCostCheckTest, EveryWayOfOpeningRefusesWhatTheFileCannotHold) {
  int row = 0;
  for (const mp4craft::HostileKind& kind : mp4craft::HostileKinds()) {
    const std::string hostile = WriteTemp("hostile" + std::to_string(row++) + ".mp4", kind.make(2048, 1500000));
    for (const WayName& way : kWays) {
      SCOPED_TRACE(std::string(kind.what) + ", " + way.name);
      bool skipped = false;
      const HRESULT hr = OpenThatWay(way.way, hostile, &skipped);
      if (!skipped) {
        EXPECT_EQ(hr, E_FAIL);
      }
    }
  }
  std::string missing;
  for (const char* fixture : {"h264.mp4", "h264_bframes.mp4", "fragmented.mp4", "faststart.mp4", "gop.mov", "pcm.mov",
                              "h264.mkv"}) {
    const std::string path = FixtureForRow(fixture, &missing);
    if (path.empty()) continue;
    for (const WayName& way : kWays) {
      SCOPED_TRACE(std::string(fixture) + ", " + way.name);
      bool skipped = false;
      EXPECT_EQ(OpenThatWay(way.way, path, &skipped), S_OK);
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "rows left unchecked, ffmpeg lacks: " << missing;
}

}  // namespace
