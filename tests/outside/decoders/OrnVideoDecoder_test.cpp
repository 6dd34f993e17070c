#include "outside/decoders/OrnVideoDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/SplitterGuids.h"  // FourccSubtype
#include "tests/outside/decoders/DecodeRun.h"
#include "tests/outside/decoders/DecoderFixtures.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"

namespace {

constexpr int kW = kFixtureWidth;
constexpr int kH = kFixtureHeight;

struct Difference {
  double mean = 0;
  int max = 0;
};

// A decoded sample (bottom row first, rows packed, 3 or 4 bytes a pixel) against ffmpeg's top-down BGR frame.
Difference Compare(const std::vector<BYTE>& ours, int bits, const std::vector<BYTE>& reference) {
  const int bpp = bits / 8;
  Difference d;
  long total = 0;
  for (int y = 0; y < kH; ++y) {
    const BYTE* row = ours.data() + static_cast<size_t>(kH - 1 - y) * kW * bpp;
    const BYTE* ref = reference.data() + static_cast<size_t>(y) * kW * 3;
    for (int x = 0; x < kW; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int diff = std::abs(row[x * bpp + c] - ref[x * 3 + c]);
        total += diff;
        d.max = std::max(d.max, diff);
      }
    }
  }
  d.mean = static_cast<double>(total) / (kW * kH * 3);
  return d;
}

CFrameSink::AcceptType Wants(const GUID& subtype) {
  return [subtype](const CMediaType& mt) { return *mt.Subtype() == subtype; };
}

// Every picture ffmpeg decodes from the file arrives once, in order, as the same picture (small scaler
// differences aside), bottom row first, with rising times and one end of stream.
void ExpectSamePictures(const DecodeRun& run, int bits, const std::vector<std::vector<BYTE>>& reference,
                        const std::string& what) {
  ASSERT_GE(reference.size(), 5u) << what << ": ffmpeg decoded too little to compare";
  ASSERT_EQ(run.samples.size(), reference.size()) << what;
  REFERENCE_TIME last = -1;
  for (size_t i = 0; i < reference.size(); ++i) {
    const SinkSample& s = run.samples[i];
    ASSERT_EQ(s.bytes.size(), static_cast<size_t>(kW * kH * bits / 8)) << what << " picture " << i;
    const Difference d = Compare(s.bytes, bits, reference[i]);
    EXPECT_LT(d.mean, 2.5) << what << " picture " << i;
    EXPECT_LT(d.max, 80) << what << " picture " << i;
    EXPECT_TRUE(s.hasTime) << what << " picture " << i;
    EXPECT_GT(s.start, last) << what << " picture " << i;
    last = s.start;
  }
  EXPECT_EQ(run.endOfStreams, 1) << what;
}

TEST(OrnVideoDecoderTest, SplitterStreamsDecodeToTheSamePicturesAsFfmpeg) {
  const struct {
    const char* file;
    int bits;
  } cases[] = {
      {"h264.mkv", 32},  {"h264_bframes.mp4", 32}, {"h264.ts", 32},  {"mpeg4.mkv", 32},  {"mpeg4.mp4", 32},
      {"mjpeg.avi", 32}, {"vp8.webm", 32},         {"vp9.webm", 32}, {"mpeg2.mpg", 32},  {"hevc.mkv", 32},
      {"hevc.mp4", 32},  {"mpeg1.mpg", 32},        {"h264.mkv", 24}, {"mpeg4.mp4", 24},  {"mjpeg.avi", 24},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.file) + " to RGB" + std::to_string(c.bits);
    const std::string path = DecoderFixture(c.file);
    if (path.empty()) {
      ADD_FAILURE() << "ffmpeg cannot make " << c.file;
      continue;
    }
    const DemuxedStream stream = DemuxFirstStream(path, true);
    ASSERT_FALSE(stream.types.empty()) << what;
    auto decoder = NewVideoDecoder();
    const DecodeRun run =
        RunDecoder(decoder.get(), stream, Wants(c.bits == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24));
    ASSERT_EQ(run.connectIn, S_OK) << what;
    ASSERT_EQ(run.connectOut, S_OK) << what;
    // The splitter lists its most precise type first; the decoder takes it.
    EXPECT_TRUE(run.inputType == stream.types.front()) << what;

    ASSERT_EQ(*run.outputType.FormatType(), FORMAT_VideoInfo) << what;
    const BITMAPINFOHEADER& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(run.outputType.Format())->bmiHeader;
    EXPECT_EQ(bmi.biWidth, kW) << what;
    EXPECT_EQ(bmi.biHeight, kH) << what << ": positive, bottom row first";
    EXPECT_EQ(bmi.biBitCount, c.bits) << what;
    EXPECT_EQ(bmi.biSizeImage, static_cast<DWORD>(kW * kH * c.bits / 8)) << what << ": rows packed";
    ExpectSamePictures(run, c.bits, ReferenceFrames(path, kW, kH), what);
  }
}

TEST(OrnVideoDecoderTest, AFlushDropsThePicturesTheCodecHeldAndTheStreamGoesOnFromTheNewPosition) {
  ORN_REQUIRE_DECODER_FIXTURE(path, "h264_gop5.mkv");
  DemuxedStream stream = DemuxFirstStream(path, true);
  const std::vector<std::vector<BYTE>> reference = ReferenceFrames(path, kW, kH);
  ASSERT_EQ(stream.packets.size(), reference.size());
  // Seven packets in (the codec holds reordered pictures by then), then a seek back to the key frame at 10
  // and on to the end: what comes after the flush is exactly the pictures from 10 on.
  constexpr size_t kSeekTo = 10;
  ASSERT_TRUE(stream.packets[kSeekTo].syncPoint);
  DemuxedStream played;
  played.types = stream.types;
  played.packets.assign(stream.packets.begin(), stream.packets.begin() + 7);
  played.packets.insert(played.packets.end(), stream.packets.begin() + kSeekTo, stream.packets.end());
  played.packets[7].flushBefore = true;

  auto decoder = NewVideoDecoder();
  const DecodeRun run = RunDecoder(decoder.get(), played, Wants(MEDIASUBTYPE_RGB32));
  ASSERT_EQ(run.connectOut, S_OK);
  const auto firstAfter = std::find_if(run.samples.begin(), run.samples.end(), [&](const SinkSample& s) {
    return s.start >= stream.packets[kSeekTo].start;
  });
  ASSERT_NE(firstAfter, run.samples.end());
  EXPECT_TRUE(firstAfter->discontinuity);
  DecodeRun after = run;
  after.samples.assign(firstAfter, run.samples.end());
  ExpectSamePictures(after, 32, std::vector<std::vector<BYTE>>(reference.begin() + kSeekTo, reference.end()),
                     "after the flush");
  // Before the flush, only pictures of the first packets: none is held back to come out after it.
  for (auto it = run.samples.begin(); it != firstAfter; ++it) EXPECT_LT(it->start, stream.packets[7].start);
}

TEST(OrnVideoDecoderTest, AStreamThatChangesSizeKeepsTheConnectedOutputSize) {
  ORN_REQUIRE_DECODER_FIXTURE(first, "h264.mkv");
  ORN_REQUIRE_DECODER_FIXTURE(second, "h264_small.mkv");
  DemuxedStream stream = DemuxFirstStream(first, true);
  const DemuxedStream smaller = DemuxFirstStream(second, true);
  ASSERT_FALSE(smaller.packets.empty());
  const size_t firstCount = stream.packets.size();
  const REFERENCE_TIME offset = stream.packets.back().start + 400000;
  for (TestPacket p : smaller.packets) {
    p.start += offset;
    stream.packets.push_back(std::move(p));
  }
  // The splitter sends the new parameters with the first packet that has them.
  stream.packets[firstCount].typeChange = smaller.types.front();

  auto decoder = NewVideoDecoder();
  const DecodeRun run = RunDecoder(decoder.get(), stream, Wants(MEDIASUBTYPE_RGB32));
  ASSERT_EQ(run.connectOut, S_OK);
  std::vector<std::vector<BYTE>> reference = ReferenceFrames(first, kW, kH);
  const std::vector<std::vector<BYTE>> scaled = ReferenceFrames(second, kW, kH);
  reference.insert(reference.end(), scaled.begin(), scaled.end());
  ExpectSamePictures(run, 32, reference, "90x60 then 64x48");
}

// A camera's uncompressed frame type, as a webcam's capture pin offers it.
CMediaType CameraType(DWORD fourcc, WORD bits, LONG width, LONG height) {
  CMediaType mt(&MEDIATYPE_Video);
  const GUID subtype = FourccSubtype(fourcc);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = 400000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = bits;
  vih.bmiHeader.biCompression = fourcc;
  vih.bmiHeader.biSizeImage = static_cast<DWORD>(width * height * bits / 8);
  mt.SetSampleSize(vih.bmiHeader.biSizeImage);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  return mt;
}

// YV12 is I420 with the two chroma planes in the other order.
std::vector<BYTE> SwapChromaPlanes(std::vector<BYTE> i420, size_t frameBytes) {
  const size_t luma = static_cast<size_t>(kW * kH);
  const size_t chroma = luma / 4;
  for (size_t at = 0; at + frameBytes <= i420.size(); at += frameBytes)
    std::swap_ranges(i420.begin() + static_cast<std::ptrdiff_t>(at + luma),
                     i420.begin() + static_cast<std::ptrdiff_t>(at + luma + chroma),
                     i420.begin() + static_cast<std::ptrdiff_t>(at + luma + chroma));
  return i420;
}

TEST(OrnVideoDecoderTest, CameraYuvFramesBecomeTheSamePicturesAsFfmpegConverts) {
  constexpr int kFrames = 6;
  const struct {
    const char* pixelFormat;  // ffmpeg's name of the layout the frames are made in
    DWORD fourcc;
    WORD bits;
    bool swapChroma;  // the camera sends the chroma planes the other way round
  } cases[] = {
      {"yuyv422", MakeFourcc('Y', 'U', 'Y', '2'), 16, false}, {"uyvy422", MakeFourcc('U', 'Y', 'V', 'Y'), 16, false},
      {"yvyu422", MakeFourcc('Y', 'V', 'Y', 'U'), 16, false}, {"yuv420p", MakeFourcc('I', '4', '2', '0'), 12, false},
      {"yuv420p", MakeFourcc('Y', 'V', '1', '2'), 12, true},  {"nv12", MakeFourcc('N', 'V', '1', '2'), 12, false},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.pixelFormat) + (c.swapChroma ? " as YV12" : "");
    const std::vector<BYTE> raw = RawCameraFrames(c.pixelFormat, kFrames);
    const size_t frameBytes = static_cast<size_t>(kW * kH * c.bits / 8);
    ASSERT_EQ(raw.size(), frameBytes * kFrames) << what;
    const std::vector<BYTE> sent = c.swapChroma ? SwapChromaPlanes(raw, frameBytes) : raw;
    DemuxedStream stream;
    stream.types.push_back(CameraType(c.fourcc, c.bits, kW, kH));
    for (int i = 0; i < kFrames; ++i) {
      TestPacket p;
      p.bytes.assign(sent.begin() + static_cast<std::ptrdiff_t>(i * frameBytes),
                     sent.begin() + static_cast<std::ptrdiff_t>((i + 1) * frameBytes));
      p.start = i * 400000;
      stream.packets.push_back(std::move(p));
    }
    auto decoder = NewVideoDecoder();
    const DecodeRun run = RunDecoder(decoder.get(), stream, Wants(MEDIASUBTYPE_RGB32));
    ASSERT_EQ(run.connectIn, S_OK) << what;
    ASSERT_EQ(run.connectOut, S_OK) << what;
    ExpectSamePictures(run, 32, ReferenceFromRaw(raw, c.pixelFormat, kFrames), what);
  }
}

TEST(OrnVideoDecoderTest, CameraFramesShorterThanTheirTypeAreDroppedNotReadPast) {
  DemuxedStream stream;
  stream.types.push_back(CameraType(MakeFourcc('Y', 'U', 'Y', '2'), 16, kW, kH));
  const std::vector<BYTE> raw = RawCameraFrames("yuyv422", 1);
  TestPacket whole;
  whole.bytes = raw;
  TestPacket cut;
  cut.bytes.assign(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(raw.size() / 2));
  cut.start = 400000;
  stream.packets = {cut, whole};
  auto decoder = NewVideoDecoder();
  const DecodeRun run = RunDecoder(decoder.get(), stream, Wants(MEDIASUBTYPE_RGB32));
  ASSERT_EQ(run.connectOut, S_OK);
  ASSERT_EQ(run.samples.size(), 1u);
  EXPECT_EQ(run.samples[0].start, 0);
  EXPECT_EQ(run.endOfStreams, 1);
}

// After a seek the stream's times count from the new segment's start: a picture stamped before 0 is not
// shown, one at 0 or later is, and so is one that comes without a time. In a segment from the stream's
// beginning the file's own times below 0 are kept.
TEST(OrnVideoDecoderTest, CameraFramesStampedBeforeASeeksSegmentAreNotShown) {
  const REFERENCE_TIME times[] = {-800000, -1, 0, 400000, kNoTime};
  constexpr int kFrames = static_cast<int>(std::size(times));
  const std::vector<BYTE> raw = RawCameraFrames("yuyv422", kFrames);
  const size_t frameBytes = static_cast<size_t>(kW * kH * 2);
  ASSERT_EQ(raw.size(), frameBytes * kFrames);
  const std::vector<std::vector<BYTE>> reference = ReferenceFromRaw(raw, "yuyv422", kFrames);
  const struct {
    const char* name;
    REFERENCE_TIME segment;
    size_t firstShown;  // the frame whose picture comes out first; all after it follow
    std::vector<REFERENCE_TIME> shownAt;
  } cases[] = {
      // The frame without a time follows the one before it.
      {"a seek's segment, from 2 s on", 20000000, 2, {0, 400000, 800000}},
      {"the segment from the stream's beginning", 0, 0, {-800000, -1, 0, 400000, 800000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DemuxedStream stream;
    stream.types.push_back(CameraType(MakeFourcc('Y', 'U', 'Y', '2'), 16, kW, kH));
    for (int i = 0; i < kFrames; ++i) {
      TestPacket p;
      p.bytes.assign(raw.begin() + static_cast<std::ptrdiff_t>(i * frameBytes),
                     raw.begin() + static_cast<std::ptrdiff_t>((i + 1) * frameBytes));
      p.start = times[i];
      stream.packets.push_back(std::move(p));
    }
    stream.packets.front().segmentBefore = c.segment;
    auto decoder = NewVideoDecoder();
    const DecodeRun run = RunDecoder(decoder.get(), stream, Wants(MEDIASUBTYPE_RGB32));
    ASSERT_EQ(run.connectOut, S_OK);
    // Exactly the pictures of those frames, in order; the first of them opens the stream.
    ASSERT_EQ(run.samples.size(), c.shownAt.size());
    for (size_t i = 0; i < c.shownAt.size(); ++i) {
      const Difference d = Compare(run.samples[i].bytes, 32, reference[c.firstShown + i]);
      EXPECT_LT(d.mean, 2.5) << "picture " << i;
      EXPECT_LT(d.max, 80) << "picture " << i;
      EXPECT_EQ(run.samples[i].start, c.shownAt[i]) << "picture " << i;
    }
    EXPECT_TRUE(run.samples[0].discontinuity);
    EXPECT_EQ(run.endOfStreams, 1);
  }
}

// A seek as the splitter makes it: the stream restarts at the key frame before the target, with the times
// moved so that the target is at 0. The pictures before the target are decoded (the later ones are predicted
// from them) but only the target and what follows it are shown, each the same picture as ffmpeg's.
TEST(OrnVideoDecoderTest, AfterASeekOnlyThePicturesFromTheTargetOnAreShown) {
  ORN_REQUIRE_DECODER_FIXTURE(path, "h264_gop5.mkv");
  const DemuxedStream file = DemuxFirstStream(path, true);
  const std::vector<std::vector<BYTE>> reference = ReferenceFrames(path, kW, kH);
  ASSERT_EQ(file.packets.size(), reference.size());
  constexpr size_t kKeyFrame = 10;
  constexpr size_t kTarget = 12;  // two pictures past the key frame, in presentation order
  ASSERT_TRUE(file.packets[kKeyFrame].syncPoint);
  DemuxedStream stream;
  stream.types = file.types;
  stream.packets.assign(file.packets.begin() + kKeyFrame, file.packets.end());
  std::vector<REFERENCE_TIME> presented;
  for (const TestPacket& p : stream.packets) {
    ASSERT_NE(p.start, kNoTime);
    presented.push_back(p.start);
  }
  std::sort(presented.begin(), presented.end());
  const REFERENCE_TIME target = presented[kTarget - kKeyFrame];
  for (TestPacket& p : stream.packets) p.start -= target;
  stream.packets.front().segmentBefore = target;

  auto decoder = NewVideoDecoder();
  const DecodeRun run = RunDecoder(decoder.get(), stream, Wants(MEDIASUBTYPE_RGB32));
  ASSERT_EQ(run.connectOut, S_OK);
  ASSERT_FALSE(run.samples.empty());
  EXPECT_EQ(run.samples.front().start, 0) << "the first picture shown is the target";
  EXPECT_TRUE(run.samples.front().discontinuity);
  ExpectSamePictures(run, 32, std::vector<std::vector<BYTE>>(reference.begin() + kTarget, reference.end()),
                     "from the target on");
}

TEST(OrnVideoDecoderTest, DamagedPacketsAreSkippedAndTheStreamGoesOn) {
  ORN_REQUIRE_DECODER_FIXTURE(path, "h264.mkv");
  const DemuxedStream clean = DemuxFirstStream(path, true);
  ASSERT_GT(clean.packets.size(), 20u);
  const struct {
    const char* name;
    void (*damage)(std::vector<BYTE>&);
  } cases[] = {
      {"garbage", [](std::vector<BYTE>& b) { for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(i * 37 + 11); }},
      {"cut short", [](std::vector<BYTE>& b) { b.resize(b.size() / 3); }},
      {"length field past the end", [](std::vector<BYTE>& b) { if (b.size() > 4) b[0] = b[1] = 0x7F; }},
  };
  for (const auto& c : cases) {
    DemuxedStream stream = clean;
    for (size_t i = 3; i < stream.packets.size(); i += 7) c.damage(stream.packets[i].bytes);
    auto decoder = NewVideoDecoder();
    const DecodeRun run = RunDecoder(decoder.get(), stream, Wants(MEDIASUBTYPE_RGB32));
    ASSERT_EQ(run.connectOut, S_OK) << c.name;
    // The pictures before the first damage come out whole; the stream ends normally.
    EXPECT_GE(run.samples.size(), 3u) << c.name;
    EXPECT_EQ(run.endOfStreams, 1) << c.name;
    for (const SinkSample& s : run.samples) EXPECT_EQ(s.bytes.size(), static_cast<size_t>(kW * kH * 4)) << c.name;
  }
}

TEST(OrnVideoDecoderTest, InputTakesDecodableVideoTypesOnly) {
  auto avc1Type = [](DWORD cbSequenceHeader, size_t blockBytes) {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_AVC1);
    mt.SetFormatType(&FORMAT_MPEG2Video);
    std::vector<BYTE> block(blockBytes);
    auto* mp2 = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
    mp2->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    mp2->hdr.bmiHeader.biWidth = 320;
    mp2->hdr.bmiHeader.biHeight = 240;
    mp2->hdr.bmiHeader.biCompression = MakeFourcc('A', 'V', 'C', '1');
    mp2->cbSequenceHeader = cbSequenceHeader;
    mp2->dwFlags = 4;
    mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    return mt;
  };
  CMediaType audio(&MEDIATYPE_Audio);
  audio.SetSubtype(&MEDIASUBTYPE_PCM);
  CMediaType shortBlock = CameraType(MakeFourcc('M', 'J', 'P', 'G'), 24, 320, 240);
  shortBlock.SetFormat(shortBlock.Format(), sizeof(VIDEOINFOHEADER) - 1);
  // Heights set in the block itself: the helper's image size would overflow first.
  auto withHeight = [](LONG height) {
    CMediaType mt = CameraType(MakeFourcc('M', 'J', 'P', 'G'), 24, 640, 480);
    reinterpret_cast<VIDEOINFOHEADER*>(mt.Format())->bmiHeader.biHeight = height;
    return mt;
  };

  const struct {
    const char* name;
    CMediaType type;
    bool accepted;
  } cases[] = {
      {"camera MJPG", CameraType(MakeFourcc('M', 'J', 'P', 'G'), 24, 640, 480), true},
      {"camera YUY2", CameraType(MakeFourcc('Y', 'U', 'Y', '2'), 16, 640, 480), true},
      {"AVC1 without parameter sets", avc1Type(0, 136), true},
      {"sequence header said to run past the block", avc1Type(64, 140), false},
      {"sound", audio, false},
      {"video block cut short", shortBlock, false},
      {"unknown four-character code", CameraType(MakeFourcc('Z', 'Z', 'Z', 'Z'), 24, 640, 480), false},
      {"no picture", CameraType(MakeFourcc('M', 'J', 'P', 'G'), 24, 0, 480), false},
      {"I420 of odd height", CameraType(MakeFourcc('I', '4', '2', '0'), 12, 640, 481), false},
      {"YUY2 of odd width", CameraType(MakeFourcc('Y', 'U', 'Y', '2'), 16, 641, 480), false},
      {"top-down MJPG", withHeight(-480), true},
      {"height of the smallest LONG, which has no positive", withHeight(INT32_MIN), false},
      {"height past the largest picture, top-down", withHeight(-16385), false},
  };
  auto decoder = NewVideoDecoder();
  CGraphRef<IPin> in = FirstPin(decoder.get(), PINDIR_INPUT);
  for (const auto& c : cases) EXPECT_EQ(in->QueryAccept(&c.type), c.accepted ? S_OK : S_FALSE) << c.name;
}

}  // namespace
