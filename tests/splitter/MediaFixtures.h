#pragma once
// Small media files made at test time with the ffmpeg command-line tool (a few frames, 0.2 s, 64x64),
// each made at most once per test process in a temporary folder of that process.
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

// The path of the fixture of that name (see the recipe table in MediaFixtures.cpp), made on first use.
// Empty when ffmpeg could not make it (for example a missing encoder); callers skip then.
std::string FixturePath(const std::string& name);

// An opened and probed file; closes it on destruction.
class CProbedFile {
 public:
  explicit CProbedFile(const std::string& path);
  ~CProbedFile();
  CProbedFile(const CProbedFile&) = delete;
  CProbedFile& operator=(const CProbedFile&) = delete;

  AVFormatContext* ctx() const { return m_ctx; }
  bool ok() const { return m_ctx != nullptr; }
  // The first stream of that kind; null when there is none.
  AVStream* First(AVMediaType type) const;

 private:
  AVFormatContext* m_ctx = nullptr;
};

// The codec private data of the first stream of that kind in the fixture; empty when there is none.
std::vector<std::uint8_t> FixtureExtradata(const std::string& name, AVMediaType type);

// Skips the current test when the fixture cannot be made here.
#define ORN_REQUIRE_FIXTURE(var, name)                                     \
  const std::string var = FixturePath(name);                               \
  if (var.empty()) GTEST_SKIP() << "ffmpeg cannot make " << (name) << " here"

// The fixture file's bytes; empty when it cannot be made.
std::vector<std::uint8_t> FixtureBytes(const std::string& name);
