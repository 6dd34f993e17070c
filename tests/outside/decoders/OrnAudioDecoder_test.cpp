#include "outside/decoders/OrnAudioDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/dshow/FormatRecords.h"
#include "platform/dshow/MediaGuids.h"
#include "splitter/SplitterGuids.h"  // FourccSubtype
#include "tests/outside/decoders/DecodeRun.h"
#include "tests/outside/decoders/DecoderFixtures.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"

namespace {

std::vector<std::int16_t> AsSamples(const std::vector<BYTE>& bytes) {
  std::vector<std::int16_t> pcm(bytes.size() / 2);
  if (!pcm.empty()) std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

struct Alignment {
  size_t offsetFrames = 0;
  double meanDiff = std::numeric_limits<double>::infinity();
  size_t overlapFrames = 0;
};

double MeanDifference(const std::vector<std::int16_t>& ours, size_t lead, const std::vector<std::int16_t>& ref,
                      size_t frames, int channels) {
  const size_t ch = static_cast<size_t>(channels);
  long total = 0;
  for (size_t i = 0; i < frames * ch; ++i) total += std::abs(ours[lead * ch + i] - ref[i]);
  return static_cast<double>(total) / static_cast<double>(frames * ch);
}

// The decoder starts where the packets start, while ffmpeg drops the encoder's priming samples the file
// asks to skip; so the two sounds are compared at the lead of ours that matches best (found on a window at
// the start, then measured over the whole overlap).
Alignment Align(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& ref, int channels) {
  constexpr size_t kWindow = 2048;
  Alignment best;
  const size_t ourFrames = ours.size() / static_cast<size_t>(channels);
  const size_t refFrames = ref.size() / static_cast<size_t>(channels);
  double bestWindow = std::numeric_limits<double>::infinity();
  for (size_t lead = 0; lead <= 4096 && lead < ourFrames; ++lead) {
    const size_t overlap = std::min(ourFrames - lead, refFrames);
    const double mean = MeanDifference(ours, lead, ref, std::min(overlap, kWindow), channels);
    if (mean < bestWindow) {
      bestWindow = mean;
      best = {lead, 0, overlap};
    }
  }
  if (best.overlapFrames > 0) best.meanDiff = MeanDifference(ours, best.offsetFrames, ref, best.overlapFrames, channels);
  return best;
}

TEST(OrnAudioDecoderTest, SplitterStreamsDecodeToTheSameSoundAsFfmpeg) {
  const struct {
    const char* file;
    int channels;
    int rate;
    bool generic;  // offer only the splitter's last, generic type (library codec id in front of the header)
  } cases[] = {
      {"aac.mp4", 2, 44100, false},   {"aac.mkv", 2, 44100, false},  {"aac.ts", 2, 44100, false},
      {"mp3.mp3", 2, 44100, false},   {"pcm.wav", 1, 48000, false},  {"ac3.mkv", 2, 44100, false},
      {"flac.flac", 2, 44100, false}, {"opus.ogg", 2, 48000, false}, {"vorbis.ogg", 2, 44100, false},
      {"mp2.mpg", 2, 44100, false},   {"pcm24.wav", 2, 96000, false}, {"aac.mkv", 2, 44100, true},
      {"vorbis.ogg", 2, 44100, true},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.file) + (c.generic ? " through the generic type" : "");
    const std::string path = DecoderFixture(c.file);
    if (path.empty()) {
      ADD_FAILURE() << "ffmpeg cannot make " << what;
      continue;
    }
    DemuxedStream stream = DemuxFirstStream(path, false);
    ASSERT_FALSE(stream.types.empty()) << what;
    if (c.generic) stream.types.erase(stream.types.begin(), stream.types.end() - 1);
    auto decoder = NewAudioDecoder();
    const DecodeRun run = RunDecoder(decoder.get(), stream, {});
    ASSERT_EQ(run.connectIn, S_OK) << what;
    ASSERT_EQ(run.connectOut, S_OK) << what;
    EXPECT_TRUE(run.inputType == stream.types.front()) << what << ": the splitter's first type";

    ASSERT_EQ(*run.outputType.Subtype(), MEDIASUBTYPE_PCM) << what;
    ASSERT_EQ(*run.outputType.FormatType(), FORMAT_WaveFormatEx) << what;
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, run.outputType.Format(), sizeof wfx);
    EXPECT_EQ(wfx.wFormatTag, WAVE_FORMAT_PCM) << what;
    EXPECT_EQ(wfx.wBitsPerSample, 16) << what;
    EXPECT_EQ(wfx.nChannels, c.channels) << what;
    EXPECT_EQ(wfx.nSamplesPerSec, static_cast<DWORD>(c.rate)) << what;
    EXPECT_EQ(wfx.nBlockAlign, c.channels * 2) << what;

    std::vector<BYTE> bytes;
    for (const SinkSample& s : run.samples) bytes.insert(bytes.end(), s.bytes.begin(), s.bytes.end());
    const std::vector<std::int16_t> ref = ReferencePcm(path);
    ASSERT_GT(ref.size(), static_cast<size_t>(c.rate / 2 * c.channels)) << what;
    const Alignment a = Align(AsSamples(bytes), ref, c.channels);
    EXPECT_LT(a.meanDiff, 2.0) << what << " at lead " << a.offsetFrames;
    EXPECT_GE(a.overlapFrames * static_cast<size_t>(c.channels), ref.size() * 95 / 100) << what;
    EXPECT_EQ(run.endOfStreams, 1) << what;

    // Each buffer carries whole sample frames, timed where the previous one stopped (to the millisecond the
    // Matroska packet times keep).
    for (size_t i = 0; i < run.samples.size(); ++i) {
      const SinkSample& s = run.samples[i];
      EXPECT_EQ(s.bytes.size() % static_cast<size_t>(c.channels * 2), 0u) << what;
      ASSERT_TRUE(s.hasTime) << what;
      const REFERENCE_TIME length =
          static_cast<REFERENCE_TIME>(s.bytes.size() / static_cast<size_t>(c.channels * 2)) * 10000000 / c.rate;
      EXPECT_NEAR(static_cast<double>(s.stop - s.start), static_cast<double>(length), 1.0) << what;
      if (i > 0) {
        EXPECT_NEAR(static_cast<double>(s.start), static_cast<double>(run.samples[i - 1].stop), 10000.0)
            << what << " buffer " << i;
      }
    }
  }
}

TEST(OrnAudioDecoderTest, DamagedPacketsAreSkippedAndTheStreamGoesOn) {
  ORN_REQUIRE_DECODER_FIXTURE(path, "aac.mp4");
  DemuxedStream stream = DemuxFirstStream(path, false);
  ASSERT_GT(stream.packets.size(), 20u);
  for (size_t i = 5; i < stream.packets.size(); i += 6) {
    std::vector<BYTE>& b = stream.packets[i].bytes;
    for (size_t j = 0; j < b.size(); ++j) b[j] = static_cast<BYTE>(j * 91 + 7);
  }
  auto decoder = NewAudioDecoder();
  const DecodeRun run = RunDecoder(decoder.get(), stream, {});
  ASSERT_EQ(run.connectOut, S_OK);
  EXPECT_GE(run.samples.size(), 4u);
  EXPECT_EQ(run.endOfStreams, 1);
}

TEST(OrnAudioDecoderTest, SoundThatChangesChannelsAndRateKeepsTheConnectedFormat) {
  ORN_REQUIRE_DECODER_FIXTURE(first, "aac.mkv");
  ORN_REQUIRE_DECODER_FIXTURE(second, "pcm.wav");
  DemuxedStream stream = DemuxFirstStream(first, false);
  const DemuxedStream mono = DemuxFirstStream(second, false);
  ASSERT_FALSE(mono.packets.empty());
  const REFERENCE_TIME offset = 20000000;  // the second sound starts two seconds in
  const size_t firstCount = stream.packets.size();
  for (TestPacket p : mono.packets) {
    p.start += offset;
    stream.packets.push_back(std::move(p));
  }
  // The splitter sends the new parameters with the first packet that has them.
  stream.packets[firstCount].typeChange = mono.types.front();

  auto decoder = NewAudioDecoder();
  const DecodeRun run = RunDecoder(decoder.get(), stream, {});
  ASSERT_EQ(run.connectOut, S_OK);
  // Every buffer, before and after the change, is the connected 44100 Hz stereo; the 48000 Hz mono sound
  // after the change is what ffmpeg makes of it at that format.
  std::vector<BYTE> after;
  for (const SinkSample& s : run.samples) {
    if (s.start >= offset) after.insert(after.end(), s.bytes.begin(), s.bytes.end());
  }
  const std::vector<std::int16_t> ref = ReferencePcm(second, 2, 44100);
  ASSERT_GT(ref.size(), 44100u);
  const Alignment a = Align(AsSamples(after), ref, 2);
  EXPECT_LT(a.meanDiff, 2.0) << "at lead " << a.offsetFrames;
  EXPECT_GE(a.overlapFrames * 2, ref.size() * 95 / 100);
  EXPECT_EQ(run.endOfStreams, 1);
}

// A wave-header type as the splitter builds it: the header, then private data.
CMediaType WaveType(const GUID& subtype, WORD tag, WORD channels, DWORD rate, WORD bits, std::vector<BYTE> extra,
                    WORD claimedExtra) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wfx{tag, channels, rate, rate * channels * bits / 8, static_cast<WORD>(channels * bits / 8), bits,
                   claimedExtra};
  std::vector<BYTE> block(sizeof wfx);
  std::memcpy(block.data(), &wfx, sizeof wfx);
  block.insert(block.end(), extra.begin(), extra.end());
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

TEST(OrnAudioDecoderTest, InputTakesDecodableSoundTypesOnly) {
  const GUID mp3 = FourccSubtype(0x55);
  const struct {
    const char* name;
    CMediaType type;
    bool accepted;
  } cases[] = {
      {"16-bit PCM", WaveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 2, 44100, 16, {}, 0), true},
      {"MP3", WaveType(mp3, 0x55, 2, 44100, 0, {}, 0), true},
      {"AAC with its configuration", WaveType(MEDIASUBTYPE_RAW_AAC1, 0xFF, 2, 44100, 0, {0x12, 0x10}, 2), true},
      {"private data said to run past the block", WaveType(MEDIASUBTYPE_RAW_AAC1, 0xFF, 2, 44100, 0, {0x12}, 40),
       false},
      {"no channels", WaveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 0, 44100, 16, {}, 0), false},
      {"no rate", WaveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 2, 0, 16, {}, 0), false},
      {"PCM of 12 bits", WaveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 2, 44100, 12, {}, 0), false},
      {"unknown tag", WaveType(FourccSubtype(0x7A7A), 0x7A7A, 2, 44100, 16, {}, 0), false},
  };
  auto decoder = NewAudioDecoder();
  CGraphRef<IPin> in = FirstPin(decoder.get(), PINDIR_INPUT);
  for (const auto& c : cases) EXPECT_EQ(in->QueryAccept(&c.type), c.accepted ? S_OK : S_FALSE) << c.name;
}

}  // namespace
