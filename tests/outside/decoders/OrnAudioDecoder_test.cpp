#include "outside/decoders/OrnAudioDecoder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "include/SplitterMediaTypes.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/SplitterGuids.h"  // FourccSubtype
#include "tests/outside/decoders/DecodeRun.h"
#include "tests/outside/decoders/DecoderFixtures.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/support/FileBytes.h"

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

// A small file that declares a byte rate of 2 GB per second: the splitter passes it on in its types, and
// the sound still decodes through either of them.
TEST(OrnAudioDecoderTest, AHugeDeclaredByteRateStillDecodes) {
  ORN_REQUIRE_DECODER_FIXTURE(path, "pcm.wav");
  std::string bytes = ReadFileBytes(path);
  const size_t fmt = bytes.find("fmt ");
  ASSERT_NE(fmt, std::string::npos);
  const DWORD byteRate = 0x7FFFFFFF;
  std::memcpy(&bytes[fmt + 16], &byteRate, sizeof byteRate);  // after the tag, channels and rate
  const std::string patched = ::testing::TempDir() + "/" + std::to_string(getpid()) + "_hugerate.wav";
  std::ofstream(patched, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  const std::vector<std::int16_t> ref = ReferencePcm(path);
  for (bool generic : {false, true}) {
    SCOPED_TRACE(generic ? "through the generic type" : "through the first type");
    DemuxedStream stream = DemuxFirstStream(patched, false);
    ASSERT_FALSE(stream.types.empty());
    if (generic) stream.types.erase(stream.types.begin(), stream.types.end() - 1);
    auto decoder = NewAudioDecoder();
    const DecodeRun run = RunDecoder(decoder.get(), stream, {});
    ASSERT_EQ(run.connectIn, S_OK);
    ASSERT_EQ(run.connectOut, S_OK);
    std::vector<BYTE> out;
    for (const SinkSample& s : run.samples) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    const Alignment a = Align(AsSamples(out), ref, 1);
    EXPECT_LT(a.meanDiff, 2.0);
    EXPECT_GE(a.overlapFrames, ref.size() * 95 / 100);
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

// The splitter's generic type: the library codec id, the wave header, two bytes of padding.
CMediaType CodecIdType(int codecId, DWORD avgBytesPerSec) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&SUBTYPE_CODEC_AUDIO);
  mt.SetFormatType(&FORMAT_WaveFormatExCodec);
  const WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 2, 44100, avgBytesPerSec, 4, 16, 0};
  std::vector<BYTE> block(24);
  std::memcpy(block.data(), &codecId, sizeof codecId);
  std::memcpy(block.data() + sizeof codecId, &wfx, sizeof wfx);
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

TEST(OrnAudioDecoderTest, InputTakesDecodableSoundTypesOnly) {
  const GUID mp3 = FourccSubtype(0x55);
  CMediaType hugeByteRate = WaveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 2, 44100, 16, {}, 0);
  reinterpret_cast<WAVEFORMATEX*>(hugeByteRate.Format())->nAvgBytesPerSec = 0x7FFFFFFF;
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
      // The byte rate is only a hint, but its bits per second must not overflow on the way to the codec.
      {"PCM declaring 2 GB per second", hugeByteRate, true},
      {"generic type naming PCM", CodecIdType(AV_CODEC_ID_PCM_S16LE, 176400), true},
      {"generic type with a huge byte rate", CodecIdType(AV_CODEC_ID_PCM_S16LE, 0x7FFFFFFF), true},
      // The id is 32 bits of the block; only a codec the library knows may come of it.
      {"generic type without a codec", CodecIdType(AV_CODEC_ID_NONE, 176400), false},
      {"generic type with the largest id", CodecIdType(INT_MAX, 176400), false},
      {"generic type with a negative id", CodecIdType(-1, 176400), false},
      {"generic type with an id just past the codecs", CodecIdType(0x40000, 176400), false},
  };
  auto decoder = NewAudioDecoder();
  CGraphRef<IPin> in = FirstPin(decoder.get(), PINDIR_INPUT);
  for (const auto& c : cases) EXPECT_EQ(in->QueryAccept(&c.type), c.accepted ? S_OK : S_FALSE) << c.name;
}

// Stereo 16-bit sound at 48 kHz whose sample frame n carries n on the left and -n on the right, so a frame
// that is cut in two or a channel that moves shows.
constexpr int kRampRate = 48000;
constexpr REFERENCE_TIME kRampFrameTime = 10000000 / kRampRate;  // 208 units of 100 ns, rounded down

TestPacket RampPacket(int firstFrame, int frames, REFERENCE_TIME start) {
  TestPacket p;
  std::vector<std::int16_t> samples;
  for (int n = firstFrame; n < firstFrame + frames; ++n) {
    samples.push_back(static_cast<std::int16_t>(n));
    samples.push_back(static_cast<std::int16_t>(-n));
  }
  p.bytes.resize(samples.size() * 2);
  std::memcpy(p.bytes.data(), samples.data(), p.bytes.size());
  p.start = start;
  return p;
}

// The sound of a segment that starts at `segment` in the stream (after a seek when above 0).
DecodeRun RunRamp(std::vector<TestPacket> packets, REFERENCE_TIME segment) {
  packets.front().segmentBefore = segment;
  DemuxedStream stream;
  stream.types.push_back(WaveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 2, kRampRate, 16, {}, 0));
  stream.packets = std::move(packets);
  auto decoder = NewAudioDecoder();
  return RunDecoder(decoder.get(), stream, {});
}

// After a seek the stream's times count from the new segment's start: decoded sound before 0 is not
// played. A block that straddles 0 keeps only its later part, in whole sample frames, timed from about 0; a
// block wholly before 0 gives nothing; a block at 0 or after comes out as it went in. In the segment from the
// stream's beginning the file's own sound before 0 is kept.
TEST(OrnAudioDecoderTest, SoundBeforeASeeksSegmentIsTrimmedAway) {
  constexpr int kFrames = 4800;  // a tenth of a second
  constexpr REFERENCE_TIME kSeek = 20000000;  // a segment from 2 s on
  const struct {
    const char* name;
    REFERENCE_TIME segment;
    REFERENCE_TIME start;
    int firstKept;  // the first sample frame delivered; kFrames when none is
    REFERENCE_TIME keptStart;
  } cases[] = {
      {"straddling 0 on a frame's edge", kSeek, -250000, 1200, 0},
      // 250001 units are 1200.0048 frames: frame 1200 still starts before 0, 1201 is the first at or after it.
      {"straddling 0 within a frame", kSeek, -250001, 1201, -250001 + std::int64_t{1201} * 10000000 / kRampRate},
      {"all but the last frame before 0", kSeek, -999791, 4799,
       -999791 + std::int64_t{4799} * 10000000 / kRampRate},
      {"ending just after 0, its last frame starting before it", kSeek, -999999, kFrames, 0},
      {"ending at 0", kSeek, -1000000, kFrames, 0},
      {"long before 0", kSeek, -50000000, kFrames, 0},
      {"at 0", kSeek, 0, 0, 0},
      {"after 0", kSeek, 1234567, 0, 1234567},
      {"straddling 0 in the segment from the stream's beginning", 0, -250000, 0, -250000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeRun run = RunRamp({RampPacket(0, kFrames, c.start)}, c.segment);
    ASSERT_EQ(run.connectOut, S_OK);
    EXPECT_EQ(run.endOfStreams, 1);
    if (c.firstKept == kFrames) {
      EXPECT_TRUE(run.samples.empty()) << run.samples.size() << " buffers, the first at " << run.samples[0].start;
      continue;
    }
    ASSERT_EQ(run.samples.size(), 1u);
    const SinkSample& s = run.samples[0];
    // The kept frames, whole, from the first one at or after 0 to the block's end.
    ASSERT_EQ(s.bytes.size(), static_cast<size_t>(kFrames - c.firstKept) * 4);
    const std::vector<std::int16_t> pcm = AsSamples(s.bytes);
    EXPECT_EQ(pcm[0], c.firstKept);
    EXPECT_EQ(pcm[1], -c.firstKept);
    EXPECT_EQ(pcm[pcm.size() - 2], kFrames - 1);
    EXPECT_EQ(pcm.back(), -(kFrames - 1));
    ASSERT_TRUE(s.hasTime);
    EXPECT_EQ(s.start, c.keptStart);
    EXPECT_TRUE(s.discontinuity) << "the first sound out opens the stream";
    if (c.segment > 0 && c.start < 0) {
      EXPECT_GE(s.start, 0) << "nothing is timed before the segment";
      EXPECT_LE(s.start, kRampFrameTime) << "the first frame kept starts within a frame of 0";
    }
  }
}

// The seek as the decoder meets it: blocks from before the target, one across it, then the rest. What plays
// is the sound from the target on, without a gap or a repeat, timed on from about 0.
TEST(OrnAudioDecoderTest, AfterASeekTheSoundPlaysOnFromTheSegmentStart) {
  constexpr int kBlock = 2400;  // 50 ms
  constexpr REFERENCE_TIME kBlockTime = 500000;
  // The target, the new segment's 0, is 104.1666 ms into the sound: frame 4999 starts 20.8 us before it and
  // frame 5000 0.07 us after it.
  const REFERENCE_TIME target = 5000 * std::int64_t{10000000} / kRampRate;
  const REFERENCE_TIME shift = -target;
  std::vector<TestPacket> packets;
  for (int block = 0; block < 4; ++block) {
    packets.push_back(RampPacket(block * kBlock, kBlock, block * kBlockTime + shift));
  }
  const DecodeRun run = RunRamp(std::move(packets), target);
  ASSERT_EQ(run.connectOut, S_OK);
  ASSERT_FALSE(run.samples.empty());
  std::vector<BYTE> joined;
  for (const SinkSample& s : run.samples) joined.insert(joined.end(), s.bytes.begin(), s.bytes.end());
  const std::vector<std::int16_t> pcm = AsSamples(joined);
  ASSERT_EQ(pcm.size(), static_cast<size_t>(4 * kBlock - 5000) * 2);
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const int expected = 5000 + static_cast<int>(i);
    if (pcm[2 * i] != expected || pcm[2 * i + 1] != -expected) {
      ADD_FAILURE() << "sample frame " << i << " carries " << pcm[2 * i] << "/" << pcm[2 * i + 1] << ", not "
                    << expected;
      break;
    }
  }
  EXPECT_GE(run.samples.front().start, 0);
  EXPECT_LE(run.samples.front().start, kRampFrameTime);
  for (size_t i = 1; i < run.samples.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(run.samples[i].start), static_cast<double>(run.samples[i - 1].stop), 1.0)
        << "buffer " << i;
  }
}

}  // namespace
