// The stream parser against hand-made payloads: H.264 start codes cut at every byte, PGS compositions,
// SubRip blocks, prefixes and headers of every length, planar PCM.
#include "splitter/StreamParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/SplitterGuids.h"

namespace {
using Bytes = std::vector<BYTE>;

AM_MEDIA_TYPE TypeOf(const GUID& subtype) {
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = subtype;
  return mt;
}

// The caller owns the returned packet until it hands it to Parse; no test here deletes a packet it
// has passed in. A packet without a start time gets INVALID_TIME as its stop too, since adding 10
// would turn the marker into an ordinary-looking time.
Packet* MakePacket(const Bytes& b, REFERENCE_TIME start = Packet::INVALID_TIME, DWORD flags = 0) {
  Packet* p = NewPacketWithData(b.data(), b.size());
  p->rtStart = start;
  p->rtStop = start == Packet::INVALID_TIME ? start : start + 10;
  p->dwFlags = flags;
  return p;
}

Bytes Payload(const Packet* p) { return Bytes(p->GetData(), p->GetData() + p->GetDataSize()); }

struct Out {
  std::vector<Bytes> payloads;
  std::vector<REFERENCE_TIME> starts;
  int endMarks = 0;
};

// Empties the FIFO and frees its packets, so payload and time are copied out before the delete. A
// null entry is the end-of-stream mark, not a sign of emptiness, which is why the loop runs on
// Count and not on what PopFront returns.
Out Drain(CPacketFifo& fifo) {
  Out out;
  while (fifo.Count() > 0) {
    Packet* p = fifo.PopFront();
    if (p == nullptr) {
      ++out.endMarks;
      continue;
    }
    out.payloads.push_back(Payload(p));
    out.starts.push_back(p->rtStart);
    delete p;
  }
  return out;
}

// Three access units, each AUD + slice, the first with SPS and a 4-byte code; times 100, 200, 300.
struct AnnexBStream {
  Bytes bytes;
  // Offsets where the units begin: 0, 21 and 32 of 46 bytes. One test cuts there to give each unit
  // a packet of its own.
  std::vector<std::size_t> auStarts;
};
AnnexBStream ThreeAccessUnits() {
  AnnexBStream s;
  auto add = [&](const Bytes& b) { s.bytes.insert(s.bytes.end(), b.begin(), b.end()); };
  s.auStarts.push_back(0);
  add({0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0, 0, 1, 0x65, 0x88, 0x84, 0x21});
  s.auStarts.push_back(s.bytes.size());
  add({0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x41, 0x9A, 0x02});
  s.auStarts.push_back(s.bytes.size());
  add({0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x41, 0x9A, 0x04, 0x33});
  return s;
}

// Each start code, three or four bytes long, is replaced by a four-byte big-endian length. The
// extra zero of a four-byte code counts toward neither neighbour, so the delimiter 09 F0 has
// length 2 although three zeros follow it. The zero inside 67 42 00 1E is payload and stays.
const std::vector<Bytes> kExpectedUnits = {
    {0, 0, 0, 2, 0x09, 0xF0, 0, 0, 0, 4, 0x67, 0x42, 0x00, 0x1E, 0, 0, 0, 4, 0x65, 0x88, 0x84, 0x21},
    {0, 0, 0, 2, 0x09, 0xF0, 0, 0, 0, 3, 0x41, 0x9A, 0x02},
    {0, 0, 0, 2, 0x09, 0xF0, 0, 0, 0, 4, 0x41, 0x9A, 0x04, 0x33},
};

TEST(StreamParserTest, StartCodeH264BecomesOneLengthPrefixedPacketPerAccessUnitWhereverThePacketsAreCut) {
  const AnnexBStream s = ThreeAccessUnits();
  // The stream in two packets, cut at every byte; each access unit keeps the time of the packet it began in.
  for (std::size_t cut = 1; cut < s.bytes.size(); ++cut) {
    // The parser keeps unfinished bytes between calls, so every cut needs a fresh one.
    CPacketFifo fifo;
    CStreamParser parser(fifo, "mpegts");
    const AM_MEDIA_TYPE mt = TypeOf(MEDIASUBTYPE_AVC1);
    // With the container "mpegts" start codes are converted without PACKET_FLAG_H264_ANNEXB; the
    // "matroska" test below sets that flag.
    parser.Parse(mt, MakePacket(Bytes(s.bytes.begin(), s.bytes.begin() + cut), 100));
    parser.Parse(mt, MakePacket(Bytes(s.bytes.begin() + cut, s.bytes.end()), 200));
    parser.Parse(mt, nullptr);
    const Out out = Drain(fifo);
    SCOPED_TRACE(cut);
    ASSERT_EQ(out.payloads, kExpectedUnits);
    EXPECT_EQ(out.endMarks, 1);
    // The cut is at least 1, so the first unit begins in the first packet wherever the cut falls.
    // The times of the later units depend on the cut and are not compared here.
    EXPECT_EQ(out.starts[0], 100);
  }
}

TEST(StreamParserTest, TheLastAccessUnitGoesOutBeforeTheEndOfStreamMark) {
  const AnnexBStream s = ThreeAccessUnits();
  CPacketFifo fifo;
  CStreamParser parser(fifo, "matroska");
  const AM_MEDIA_TYPE mt = TypeOf(MEDIASUBTYPE_AVC1);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t end = i + 1 < 3 ? s.auStarts[i + 1] : s.bytes.size();
    parser.Parse(mt, MakePacket(Bytes(s.bytes.begin() + s.auStarts[i], s.bytes.begin() + end),
                                100 * static_cast<REFERENCE_TIME>(i + 1), PACKET_FLAG_H264_ANNEXB));
  }
  EXPECT_EQ(fifo.Count(), 2u) << "the third unit waits for a following start code";
  parser.Parse(mt, nullptr);
  const Out out = Drain(fifo);
  EXPECT_EQ(out.payloads, kExpectedUnits);
  // The third unit is released by a call that carries no packet, yet it has time 300: the parser
  // must hold a unit's time together with its bytes.
  EXPECT_EQ(out.starts, (std::vector<REFERENCE_TIME>{100, 200, 300}));
  EXPECT_EQ(out.endMarks, 1);
}

TEST(StreamParserTest, DataWithoutStartCodesIsNotHeldWithoutBound) {
  CPacketFifo fifo;
  CStreamParser parser(fifo, "mpegts");
  const AM_MEDIA_TYPE mt = TypeOf(MEDIASUBTYPE_AVC1);
  // 64 MiB of bytes that never form a start code: what is held stays a few bytes (ASan would see the rest).
  const Bytes chunk(1 << 20, 0x55);
  for (int i = 0; i < 64; ++i) parser.Parse(mt, MakePacket(chunk, i));
  parser.Parse(mt, nullptr);
  const Out out = Drain(fifo);
  // Bytes in front of a first start code belong to no unit, so even the end of the stream does not
  // flush them; the mark arrives alone.
  EXPECT_TRUE(out.payloads.empty());
  EXPECT_EQ(out.endMarks, 1);
}

TEST(StreamParserTest, ANewSubtypeDropsHeldH264Data) {
  CPacketFifo fifo;
  CStreamParser parser(fifo, "mpegts");
  parser.Parse(TypeOf(MEDIASUBTYPE_AVC1), MakePacket({0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x41, 0x01}, 1));
  // The held delimiter and slice would have gone out had this null come with AVC1. Under another
  // subtype they must not, or H.264 data would appear in a stream of a different type.
  parser.Parse(TypeOf(MEDIASUBTYPE_MPEG2_VIDEO), nullptr);
  const Out out = Drain(fifo);
  EXPECT_TRUE(out.payloads.empty());
}

// A segment is a type byte, a two-byte big-endian length and the data, hence the 3 added to each
// data offset. One object adds 8 bytes to the 11. Both lengths stay below 256, so the high byte
// seg[1] remains zero. With no object there is no flag byte, and flags is ignored.
Bytes PgsComposition(BYTE objects, BYTE flags) {
  // Presentation composition: 11 data bytes without objects, 19 with one (object flag at data byte 14).
  const BYTE length = objects ? 19 : 11;
  Bytes seg(3u + length, 0);
  seg[0] = 0x16;
  seg[2] = length;
  seg[3 + 10] = objects;
  if (objects) seg[3 + 14] = flags;
  return seg;
}

// The composition decides for the whole packet: the object and end segments behind it go or stay
// with it, and a kept packet is not altered. A composition without objects must pass because it
// clears the screen; without it an earlier forced subtitle would stay up.
TEST(StreamParserTest, PgsKeepsForcedAndEmptyCompositionsOnly) {
  const Bytes object = {0x15, 0, 3, 1, 2, 3};
  const Bytes end = {0x80, 0, 0};
  struct Case {
    const char* name;
    Bytes composition;
    bool kept;
  } cases[] = {
      {"forced object", PgsComposition(1, 0x40), true},
      {"unforced object", PgsComposition(1, 0x00), false},
      {"no object (a clear)", PgsComposition(0, 0), true},
  };
  for (const Case& c : cases) {
    CPacketFifo fifo;
    CStreamParser parser(fifo, "matroska");
    Bytes payload = c.composition;
    payload.insert(payload.end(), object.begin(), object.end());
    payload.insert(payload.end(), end.begin(), end.end());
    parser.Parse(TypeOf(MEDIASUBTYPE_HDMVSUB), MakePacket(payload, 5));
    const Out out = Drain(fifo);
    SCOPED_TRACE(c.name);
    if (c.kept) {
      ASSERT_EQ(out.payloads.size(), 1u);
      EXPECT_EQ(out.payloads[0], payload);
    } else {
      EXPECT_TRUE(out.payloads.empty());
    }
  }
  // Tiny packets pass as they are; a segment whose length runs past the end is cut to what is there.
  CPacketFifo fifo;
  CStreamParser parser(fifo, "matroska");
  // Two bytes cannot hold the 3-byte segment header, and the next packet claims 65535 data bytes
  // but has one. Neither contains a composition, type 0x16.
  parser.Parse(TypeOf(MEDIASUBTYPE_HDMVSUB), MakePacket({0x80, 0}, 1));
  parser.Parse(TypeOf(MEDIASUBTYPE_HDMVSUB), MakePacket({0x15, 0xFF, 0xFF, 1}, 1));
  const Out out = Drain(fifo);
  EXPECT_EQ(out.payloads, (std::vector<Bytes>{{0x80, 0}, {0x15, 0xFF, 0xFF, 1}}));
}

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// The number and time lines go, while the text and the blank line that closes it stay, with their
// line ends unchanged. A packet with two blocks becomes two packets.
TEST(StreamParserTest, SubRipBlocksLoseTheirNumberAndTimeLine) {
  struct Case {
    const char* name;
    const char* payload;
    std::vector<Bytes> blocks;
  } cases[] = {
      {"one block", "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n", {Text("Hello\n\n")}},
      {"CRLF", "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n", {Text("Hello\r\n\r\n")}},
      {"two blocks",
       "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
       {Text("A\n\n"), Text("B\n")}},
      {"plain text without a time line passes whole", "just text\nmore\n", {Text("just text\nmore\n")}},
  };
  for (const Case& c : cases) {
    CPacketFifo fifo;
    CStreamParser parser(fifo, "matroska");
    // Exactly the text's bytes, no terminating zero: the scan must stay inside them.
    parser.Parse(TypeOf(MEDIASUBTYPE_UTF8), MakePacket(Text(c.payload), 10000000, PACKET_FLAG_SRT));
    const Out out = Drain(fifo);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(out.payloads, c.blocks);
    // Blocks take the packet's time, not the one in their text: the second block of the two-block
    // case says 3 s but goes out at 10000000, which is 1 s in 100 ns units.
    for (REFERENCE_TIME t : out.starts) EXPECT_EQ(t, 10000000);
  }
}

// Timed text starts with a two-byte big-endian length: {0, 5} takes "hello" and leaves the
// trailing x behind. The low bit of the second ADTS byte chooses the header size, 7 bytes when set
// (0xF1) and 9 when clear (0xF0). Blu-ray LPCM loses 4 bytes, DVD LPCM 3. In Matroska the same FF
// F1 bytes are audio data and stay.
TEST(StreamParserTest, PrefixesAndHeadersAreCutOnlyWhereThePacketHoldsThem) {
  struct Case {
    const char* name;
    GUID subtype;
    const char* container;
    DWORD flags;
    Bytes in;
    std::vector<Bytes> out;
  } cases[] = {
      {"timed text", MEDIASUBTYPE_UTF8, "mp4", PACKET_FLAG_MOV_TEXT, {0, 5, 'h', 'e', 'l', 'l', 'o', 'x'},
       {{'h', 'e', 'l', 'l', 'o'}}},
      {"timed text, length only", MEDIASUBTYPE_UTF8, "mp4", PACKET_FLAG_MOV_TEXT, {0, 0}, {}},
      {"timed text, length too long", MEDIASUBTYPE_UTF8, "mp4", PACKET_FLAG_MOV_TEXT, {0, 9, 'a'}, {}},
      {"ADTS without CRC", MEDIASUBTYPE_RAW_AAC1, "mpegts", 0, {0xFF, 0xF1, 1, 2, 3, 4, 5, 0xAA}, {{0xAA}}},
      {"ADTS with CRC", MEDIASUBTYPE_RAW_AAC1, "mpegts", 0, {0xFF, 0xF0, 1, 2, 3, 4, 5, 6, 7, 0xAA}, {{0xAA}}},
      {"ADTS shorter than its header", MEDIASUBTYPE_RAW_AAC1, "mpegts", 0, {0xFF, 0xF0, 1}, {}},
      {"raw AAC in Matroska", MEDIASUBTYPE_RAW_AAC1, "matroska", 0, {0xFF, 0xF1, 1}, {{0xFF, 0xF1, 1}}},
      {"Blu-ray LPCM", MEDIASUBTYPE_HDMV_LPCM_AUDIO, "mpegts", 0, {1, 2, 3, 4, 9}, {{9}}},
      {"Blu-ray LPCM, short", MEDIASUBTYPE_HDMV_LPCM_AUDIO, "mpegts", 0, {1, 2}, {}},
      {"DVD LPCM", MEDIASUBTYPE_DVD_LPCM_AUDIO, "mpeg", 0, {1, 2, 3, 9}, {{9}}},
      {"DVD LPCM, short", MEDIASUBTYPE_DVD_LPCM_AUDIO, "mpeg", 0, {1}, {}},
  };
  for (const Case& c : cases) {
    CPacketFifo fifo;
    CStreamParser parser(fifo, c.container);
    parser.Parse(TypeOf(c.subtype), MakePacket(c.in, 1, c.flags));
    SCOPED_TRACE(c.name);
    // An empty list means that no packet came out at all; a packet with an empty payload would
    // count as one entry and fail.
    EXPECT_EQ(Drain(fifo).payloads, c.out);
  }
}

// The media type only borrows wfx, so wfx must outlive it and pbFormat must not be freed. The
// other fields stay zero, nBlockAlign included, which leaves channels and bits as the only sizes
// given.
AM_MEDIA_TYPE PcmType(WAVEFORMATEX& wfx, WORD channels, WORD bits) {
  wfx = WAVEFORMATEX{};
  wfx.wFormatTag = 1;
  wfx.nChannels = channels;
  wfx.wBitsPerSample = bits;
  AM_MEDIA_TYPE mt = TypeOf(MEDIASUBTYPE_PCM);
  mt.formattype = FORMAT_WaveFormatEx;
  mt.cbFormat = sizeof(WAVEFORMATEX);
  mt.pbFormat = reinterpret_cast<BYTE*>(&wfx);
  return mt;
}

// Planar data holds all samples of one channel, then the next. For 16-bit stereo, 8 bytes make two
// planes of 4, and one 2-byte sample is taken from each in turn. Three 24-bit channels in 9 bytes
// have one sample each, so their order does not change. Zero channels or under 8 bits give a frame
// size of zero, and 6 bytes are no multiple of a 4-byte frame; these pass untouched.
TEST(StreamParserTest, PlanarPcmIsInterleavedAndOddShapesPassUnchanged) {
  struct Case {
    const char* name;
    WORD channels, bits;
    Bytes in, out;
  } cases[] = {
      {"16-bit stereo", 2, 16, {'L', '1', 'L', '2', 'R', '1', 'R', '2'}, {'L', '1', 'R', '1', 'L', '2', 'R', '2'}},
      {"24-bit, 3 channels", 3, 24, {1, 1, 1, 2, 2, 2, 3, 3, 3}, {1, 1, 1, 2, 2, 2, 3, 3, 3}},
      {"24-bit, 2 channels, 2 samples", 2, 24, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4},
       {1, 1, 1, 3, 3, 3, 2, 2, 2, 4, 4, 4}},
      {"no channels", 0, 16, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"below 8 bits", 2, 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"not whole frames", 2, 16, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    CPacketFifo fifo;
    CStreamParser parser(fifo, "mov");
    WAVEFORMATEX wfx;
    parser.Parse(PcmType(wfx, c.channels, c.bits), MakePacket(c.in, 1, PACKET_FLAG_PLANAR_PCM));
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Drain(fifo).payloads, std::vector<Bytes>{c.out});
  }
}

TEST(StreamParserTest, RandomPayloadsThroughEveryPathStayInsideTheirBytes) {
  std::mt19937 rng(18);
  const GUID subtypes[] = {MEDIASUBTYPE_AVC1, MEDIASUBTYPE_HDMVSUB, MEDIASUBTYPE_HDMV_LPCM_AUDIO,
                           MEDIASUBTYPE_DVD_LPCM_AUDIO, MEDIASUBTYPE_RAW_AAC1, MEDIASUBTYPE_UTF8, MEDIASUBTYPE_PCM};
  const DWORD flags[] = {0, PACKET_FLAG_MOV_TEXT, PACKET_FLAG_SRT, PACKET_FLAG_PLANAR_PCM, PACKET_FLAG_H264_ANNEXB};
  CPacketFifo fifo;
  CStreamParser parser(fifo, "mpegts");
  WAVEFORMATEX wfx;
  for (int i = 0; i < 3000; ++i) {
    // The two subtype draws are independent, so the second can also pick PCM, then without any
    // format block. PcmType gets 0 to 3 channels and 0, 8, 16 or 24 bits, which includes the
    // shapes that cannot be interleaved.
    AM_MEDIA_TYPE mt = subtypes[rng() % 7] == MEDIASUBTYPE_PCM ? PcmType(wfx, rng() % 4, 8 * (rng() % 4))
                                                                : TypeOf(subtypes[rng() % 7]);
    Bytes b(rng() % 64);
    // A quarter of the bytes are drawn from 0, 1 and 2, so that start codes and small lengths turn
    // up far more often than in even noise.
    for (BYTE& x : b) x = static_cast<BYTE>(rng() % 4 == 0 ? rng() % 3 : rng());
    parser.Parse(mt, MakePacket(b, static_cast<REFERENCE_TIME>(rng() % 3 == 0 ? Packet::INVALID_TIME : i),
                                flags[rng() % 5]));
    if (fifo.Count() > 1000) fifo.Clear();
  }
  parser.Parse(TypeOf(MEDIASUBTYPE_AVC1), nullptr);
  // This proves only that the end mark was queued. A read outside a payload shows up as a crash or
  // under a memory checker, not here.
  EXPECT_GE(fifo.Count(), 1u);
}
}  // namespace
