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
// Empty when ffmpeg could not make it (see MissingEncoder for whether that is a fault).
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

// The first encoder that the fixture's recipe names (its source fixtures' included) and this ffmpeg lacks;
// empty when it has them all, so that a fixture that still cannot be made is a fault and not a reason to skip.
std::string MissingEncoder(const std::string& name);

// Skips the current test when ffmpeg lacks an encoder the fixture needs; fails it when the fixture could not
// be made for any other reason.
#define ORN_REQUIRE_FIXTURE(var, name)                                                    \
  const std::string var = FixturePath(name);                                              \
  if (var.empty()) {                                                                      \
    if (const std::string missing = MissingEncoder(name); !missing.empty())               \
      GTEST_SKIP() << "ffmpeg has no " << missing << " encoder to make " << (name);        \
    FAIL() << "ffmpeg could not make " << (name) << " though it has every encoder it needs"; \
  }                                                                                       \
  static_assert(true)

// For the rows of a table: the fixture's path, or empty after saying why. A fixture ffmpeg failed to make
// fails the test; one whose encoder is missing adds that encoder to *missing, so that the test can skip
// once its other rows are checked (a row never vanishes without a word).
std::string FixtureForRow(const std::string& name, std::string* missing);

// The fixture file's bytes; empty when it cannot be made.
std::vector<std::uint8_t> FixtureBytes(const std::string& name);
