/*
 * Feeds hand-built H.264, HEVC, MPEG-2 and AAC packets to CInbandFormatWatch and checks which ones
 * it reports as a format change. Each test sets up codec parameters with Opened, asks Watches
 * whether such a stream is covered, then calls Changed on a watch built from them. The watch
 * remembers the last format it reported, so the order of the packets matters. What a change
 * carries is compared with the packet's own bytes, or applied to a media type and read back.
 */
#include "splitter/InbandFormatWatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/MediaTypeUtil.h"
#include "splitter/ParamChange.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using Bytes = std::vector<BYTE>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The codec parameters a stream was opened with.
struct Opened {
  // avcodec_parameters_free wants the address of a pointer, so the deleter passes that of its own
  // copy. It frees the extradata too, which therefore has to come from FFmpeg's allocator.
  std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> par{avcodec_parameters_alloc(),
                                                                       [](AVCodecParameters* p) { avcodec_parameters_free(&p); }};
  Opened(AVCodecID codec, const Bytes& extradata) {
    par->codec_id = codec;
    if (extradata.empty()) return;
    // FFmpeg's bitstream readers may read past the end of the data, hence the zeroed padding,
    // which extradata_size leaves out.
    par->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(par->extradata, extradata.data(), extradata.size());
    par->extradata_size = static_cast<int>(extradata.size());
  }
};

const Bytes kStart4 = {0, 0, 0, 1}, kStart3 = {0, 0, 1};

struct Step {
  const char* what;
  Bytes packet;
  bool key;
  bool changed;
};

// Feeds the steps in order; the sets handed on at the last change.
Bytes Watch(CInbandFormatWatch& watch, const std::vector<Step>& steps) {
  Bytes sets;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    InbandChange change;
    const bool changed = watch.Changed(s.packet.data(), s.packet.size(), s.key, &change);
    EXPECT_EQ(changed, s.changed);
    if (changed) sets = change.extradata;
  }
  return sets;
}

TEST(InbandFormatWatch, AnH264SequenceSetThatDiffersInAKeyFrameIsAChange) {
  // The low five bits of the first byte give the unit's type: 0x67 & 0x1F is 7, a sequence set,
  // and 0x68 & 0x1F is 8, a picture set.
  const Bytes spsSmall = {0x67, 0x42, 0xC0, 0x0A, 0xDA, 0x02};  // stand for two picture sizes
  const Bytes spsLarge = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x04};
  const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
  const Bytes aud = {0x09, 0xF0}, sei = {0x06, 0x05, 0x01, 0x80}, idr = {0x65, 0x88, 0x84, 0x00, 0x00, 0x03};
  // A key frame as an encoder writes it in a transport stream: delimiter, parameter sets, SEI, picture.
  auto keyFrame = [&](const Bytes& sps) { return Cat({kStart4, aud, kStart4, sps, kStart4, pps, kStart3, sei, kStart3, idr}); };
  Opened opened(AV_CODEC_ID_H264, Cat({kStart4, spsSmall, kStart4, pps}));
  ASSERT_TRUE(CInbandFormatWatch::Watches(*opened.par));
  CInbandFormatWatch watch(*opened.par);
  // The third step must leave the remembered set alone, since the fourth sends the same bytes in a
  // key frame and has to count as new. The last step shows that the comparison is with the latest
  // set, not the one from opening.
  const Bytes sets = Watch(watch, {
      {"the sets the stream was opened with, repeated", keyFrame(spsSmall), true, false},
      {"a picture without parameter sets", Cat({kStart4, aud, kStart3, idr}), true, false},
      {"a new sequence set outside a key frame", keyFrame(spsLarge), false, false},
      {"a new sequence set", keyFrame(spsLarge), true, true},
      {"the new one repeated", keyFrame(spsLarge), true, false},
      // A sequence set that only appears inside the picture's data is no parameter set.
      {"bytes of a set after the picture", Cat({kStart3, idr, kStart3, spsSmall}), true, false},
      {"the first one again", keyFrame(spsSmall), true, true},
  });
  // What a change hands on is the stream's private data now: both sets in start-code form.
  EXPECT_EQ(sets, Cat({kStart4, spsSmall, kStart4, pps}));
  // Private data that begins with 1 instead of a start code is a configuration record. The
  // temporary Opened lives until Watches has returned, so par stays valid.
  EXPECT_FALSE(CInbandFormatWatch::Watches(*Opened(AV_CODEC_ID_H264, {1, 0x42, 0xC0, 0x1E, 0xFF}).par))
      << "length-prefixed H.264 brings its changes as new private data";
}

TEST(InbandFormatWatch, HevcVideoAndSequenceSetsAreWatchedAndPictureSetsHandedOn) {
  // HEVC keeps the type above the lowest bit: 0x40 >> 1 is 32 (video set), 0x42 >> 1 is 33
  // (sequence set) and 0x44 >> 1 is 34 (picture set).
  const Bytes vps = {0x40, 0x01, 0x0C, 0x01}, spsA = {0x42, 0x01, 0x01, 0x01}, spsB = {0x42, 0x01, 0x01, 0x02};
  const Bytes pps = {0x44, 0x01, 0xC1, 0x72}, idr = {0x26, 0x01, 0xAF, 0x00, 0x00, 0x03}, trail = {0x02, 0x01, 0xD0};
  auto keyFrame = [&](const Bytes& sps) { return Cat({kStart4, vps, kStart4, sps, kStart4, pps, kStart4, idr}); };
  Opened opened(AV_CODEC_ID_HEVC, Cat({kStart4, vps, kStart4, spsA, kStart4, pps}));
  ASSERT_TRUE(CInbandFormatWatch::Watches(*opened.par));
  CInbandFormatWatch watch(*opened.par);
  const Bytes sets = Watch(watch, {
      {"the opening sets repeated", keyFrame(spsA), true, false},
      {"a picture whose data holds set bytes", Cat({kStart4, trail, kStart4, spsB}), true, false},
      {"a new sequence set", keyFrame(spsB), true, true},
      {"repeated", keyFrame(spsB), true, false},
  });
  // The video and picture sets are the same as before, yet they are handed on with the new
  // sequence set, in packet order and without the picture.
  EXPECT_EQ(sets, Cat({kStart4, vps, kStart4, spsB, kStart4, pps}));
}

TEST(InbandFormatWatch, AnMpeg2SequenceHeaderOfAnotherSizeIsAChange) {
  // 64x48 and 128x96 headers (square samples, 25 fps), each followed by its sequence extension.
  auto header = [](BYTE w, BYTE h) {
    // Width and height take twelve bits each: 128 is 0x080, giving the bytes 0x08 and 0x00, and 96
    // is 0x60 in the third. The height's upper four bits stay zero, so it must fit in a byte.
    return Bytes{0, 0, 1, 0xB3, static_cast<BYTE>(w >> 4), static_cast<BYTE>((w & 0xF) << 4), h, 0x13, 0xFF, 0xFF,
                 0xE0, 0x18, 0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
  };
  const Bytes gopAndPicture = {0, 0, 1, 0xB8, 0, 8, 0, 0, 0, 0, 1, 0x00, 0, 0x0F, 0xFF, 0xF8};
  Opened opened(AV_CODEC_ID_MPEG2VIDEO, header(64, 48));
  ASSERT_TRUE(CInbandFormatWatch::Watches(*opened.par));
  CInbandFormatWatch watch(*opened.par);
  InbandChange change;
  const Bytes same = Cat({header(64, 48), gopAndPicture}), large = Cat({header(128, 96), gopAndPicture});
  EXPECT_FALSE(watch.Changed(same.data(), same.size(), true, &change));
  EXPECT_FALSE(watch.Changed(gopAndPicture.data(), gopAndPicture.size(), true, &change));
  ASSERT_TRUE(watch.Changed(large.data(), large.size(), true, &change));
  // The private data stops before the group-of-pictures start code, so it holds just the header
  // and its extension.
  EXPECT_EQ(change.extradata, header(128, 96));
  // The record gives a type the new size.
  VIDEOINFOHEADER2 vih{};
  AM_MEDIA_TYPE mt = MakeMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_VideoInfo2, &vih, sizeof vih);
  ASSERT_TRUE(ApplyParamChange(change.paramChange.data(), change.paramChange.size(), &mt));
  const auto* changed = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
  EXPECT_EQ(changed->bmiHeader.biWidth, 128);
  EXPECT_EQ(changed->bmiHeader.biHeight, 96);
  // Square samples make the picture's shape 128:96, and dividing both by 32 gives 4:3.
  EXPECT_EQ(changed->dwPictAspectRatioX, 4u);
  EXPECT_EQ(changed->dwPictAspectRatioY, 3u);
  FreeMediaType(mt);
}

// AAC in ADTS frames: the sampling index and channel configuration of each frame's header against those of
// the stream as it was opened (HE-AAC reported at twice its headers' rate).
TEST(InbandFormatWatch, AnAdtsHeaderWithOtherSoundIsAChange) {
  auto adts = [](int rateIndex, int channels) {
    // The rate index starts at bit 2 of the third byte, and the three-bit channel configuration is
    // split over two bytes: adts(3, 7) gives 0x40 | 0x0C | 1 = 0x4D, then 3 << 6 = 0xC0.
    return Bytes{0xFF, 0xF1, static_cast<BYTE>(0x40 | rateIndex << 2 | channels >> 2),
                 static_cast<BYTE>((channels & 3) << 6), 0x01, 0x7F, 0xFC, 0x21, 0x10};
  };
  // The last two fields are read only when a change is expected. Rate indexes 3, 4, 6 and 7 mean
  // 48000, 44100, 24000 and 22050, so HE-AAC at index 6 doubles to the opened 48000. Configuration
  // 7 stands for eight channels; 0 leaves them to the frame, and then even a different rate is no
  // change.
  struct Case {
    const char* what;
    int openedRate, openedChannels, profile;
    Bytes packet;
    bool changed;
    WORD channels;
    DWORD rate;
  } cases[] = {
      {"the opened sound", 48000, 2, FF_PROFILE_AAC_LOW, adts(3, 2), false, 0, 0},
      {"another rate and channel count", 48000, 2, FF_PROFILE_AAC_LOW, adts(4, 1), true, 1, 44100},
      {"eight channels", 48000, 2, FF_PROFILE_AAC_LOW, adts(3, 7), true, 8, 48000},
      {"HE-AAC at its headers' rate", 48000, 2, FF_PROFILE_AAC_HE, adts(6, 2), false, 0, 0},
      {"HE-AAC v2 with its one coded channel", 44100, 2, FF_PROFILE_AAC_HE_V2, adts(7, 1), false, 0, 0},
      {"no ADTS header", 48000, 2, FF_PROFILE_AAC_LOW, Bytes{0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C, 0, 0}, false, 0, 0},
      {"channels in the frame itself", 48000, 2, FF_PROFILE_AAC_LOW, adts(4, 0), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened opened(AV_CODEC_ID_AAC, {});
    opened.par->sample_rate = c.openedRate;
    opened.par->profile = c.profile;
    av_channel_layout_default(&opened.par->ch_layout, c.openedChannels);
    ASSERT_TRUE(CInbandFormatWatch::Watches(*opened.par));
    CInbandFormatWatch watch(*opened.par);
    InbandChange change;
    ASSERT_EQ(watch.Changed(c.packet.data(), c.packet.size(), false, &change), c.changed);
    if (!c.changed) continue;
    EXPECT_TRUE(change.extradata.empty());
    WAVEFORMATEX wfex{};
    AM_MEDIA_TYPE mt = MakeMediaType(MEDIATYPE_Audio, GUID{}, FORMAT_WaveFormatEx, &wfex, sizeof wfex);
    ASSERT_TRUE(ApplyParamChange(change.paramChange.data(), change.paramChange.size(), &mt));
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nChannels, c.channels);
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nSamplesPerSec, c.rate);
    FreeMediaType(mt);
    EXPECT_FALSE(watch.Changed(c.packet.data(), c.packet.size(), false, &change)) << "the same sound again";
  }
  EXPECT_FALSE(CInbandFormatWatch::Watches(*Opened(AV_CODEC_ID_AAC, {0x12, 0x10}).par))
      << "AAC with a configuration record has no ADTS headers";
}

}  // namespace
