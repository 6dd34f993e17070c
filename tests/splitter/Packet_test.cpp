/*
 * Checks the state of a new packet, the resizing of its payload and the copying of its properties.
 * Fill writes a counting pattern that makes kept, moved or overwritten bytes visible, and
 * PacketBytes takes a snapshot to compare later. The shared-buffer test sets up AVPacket
 * references by hand, because resizing one packet must not disturb another that uses the same
 * memory.
 */
#include "splitter/Packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/com/TaskMemory.h"
#include "platform/dshow/core/MediaGuids.h"

namespace {

// A packet without data gives an empty vector, since its null pointer and size 0 form an empty
// range.
std::vector<BYTE> PacketBytes(const Packet& p) { return {p.GetData(), p.GetData() + p.GetDataSize()}; }

// Counts up from first: 8 bytes filled from 1 hold 1 to 8.
void Fill(Packet& p, BYTE first) {
  for (int i = 0; i < p.GetDataSize(); ++i) p.GetData()[i] = static_cast<BYTE>(first + i);
}

TEST(PacketTest, NewPacketHasNoTimesNoPositionAndNoData) {
  Packet p;
  // The lowest signed 64-bit value marks a missing time, which leaves 0 and ordinary negative
  // times usable.
  EXPECT_EQ(Packet::INVALID_TIME, static_cast<REFERENCE_TIME>(0x8000000000000000ull));
  EXPECT_EQ(p.StreamId, 0u);
  EXPECT_FALSE(p.bDiscontinuity);
  EXPECT_FALSE(p.bSyncPoint);
  EXPECT_EQ(p.pos, -1);
  for (REFERENCE_TIME t : {p.rtStart, p.rtStop, p.rtPTS, p.rtDTS}) EXPECT_EQ(t, Packet::INVALID_TIME);
  EXPECT_EQ(p.pmt, nullptr);
  EXPECT_EQ(p.dwFlags, 0u);
  EXPECT_EQ(p.GetData(), nullptr);
  EXPECT_EQ(p.GetDataSize(), 0);
}

TEST(PacketTest, SetDataSizeTable) {
  struct Case {
    const char* what;
    int initial;  // -1: no data
    int len;
    int result;
    int sizeAfter;
    bool hasData;
  };
  const Case cases[] = {
      {"0 on an empty packet stays empty", -1, 0, 0, 0, false},
      {"-1 on an empty packet fails", -1, -1, -1, 0, false},
      {"-1 keeps existing data", 8, -1, -1, 8, true},
      {"first allocation", -1, 16, 0, 16, true},
      {"growing", 8, 20, 0, 20, true},
      {"shrinking", 8, 3, 0, 3, true},
      {"same size", 8, 8, 0, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Packet p;
    if (c.initial >= 0) {
      ASSERT_EQ(p.SetDataSize(c.initial), 0);
      Fill(p, 1);
    }
    EXPECT_EQ(p.SetDataSize(c.len), c.result);
    EXPECT_EQ(p.GetDataSize(), c.sizeAfter);
    EXPECT_EQ(p.GetData() != nullptr, c.hasData);
    // Whatever the change, the leading bytes stay.
    const int kept = std::min(c.initial, c.sizeAfter);
    // Growing from 8 to 20 checks 8 bytes and shrinking to 3 checks 3. With no initial data kept
    // is -1 and the loop does not run.
    for (int i = 0; i < kept; ++i) EXPECT_EQ(p.GetData()[i], i + 1);
  }
}

TEST(PacketTest, ShrinkingOneSliceLeavesTheNeighbouringSliceOfASharedBufferAlone) {
  // Two packets on one buffer, as the Matroska reader hands out laces.
  AVPacket* whole = av_packet_alloc();
  ASSERT_EQ(av_new_packet(whole, 64), 0);
  for (int i = 0; i < 64; ++i) whole->data[i] = static_cast<BYTE>(i);
  Packet first, second;
  first.packet = av_packet_alloc();
  second.packet = av_packet_alloc();
  ASSERT_EQ(av_packet_ref(first.packet, whole), 0);
  ASSERT_EQ(av_packet_ref(second.packet, whole), 0);
  // The two references keep the buffer alive, and while both exist neither packet may write to it
  // as its sole owner.
  av_packet_free(&whole);
  // The first packet now covers bytes 0 to 31 and the second bytes 32 to 63.
  first.packet->size = 32;
  second.packet->data += 32;
  second.packet->size = 32;
  const std::vector<BYTE> before = PacketBytes(second);

  // FFmpeg's av_shrink_packet would zero the padding behind the new end, from byte 4 on, and so
  // run into the second slice at byte 32.
  ASSERT_EQ(first.SetDataSize(4), 0);
  EXPECT_EQ(PacketBytes(second), before);
  // Growing the shared slice copies it first, so the neighbour still keeps its bytes.
  ASSERT_EQ(first.SetDataSize(48), 0);
  // Were the buffer still shared, these 48 bytes would overwrite the first 16 of the neighbour.
  Fill(first, 200);
  EXPECT_EQ(PacketBytes(second), before);
}

TEST(PacketTest, CopyPropertiesCopiesTheMediaTypeDeeplyAndNeverThePayload) {
  Packet src;
  // Stored unsigned as 0xFFFFFFFE; StreamPid has to give it back as -2.
  src.StreamId = static_cast<DWORD>(-2);
  src.bDiscontinuity = TRUE;
  src.bSyncPoint = TRUE;
  src.pos = 1234;
  src.rtStart = 10;
  src.rtStop = 20;
  src.rtPTS = 30;
  src.rtDTS = 40;
  src.dwFlags = PACKET_FLAG_SRT;
  ASSERT_EQ(src.SetDataSize(4), 0);
  Fill(src, 50);
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.cbFormat = 16;
  mt.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(16));
  std::memset(mt.pbFormat, 0x5A, 16);
  src.pmt = CreateMediaType(&mt);
  // src.pmt has its own format block, so the local one can go.
  FreeMediaType(mt);

  Packet dst;
  // Another size and other bytes than the source's, so a copied payload would be noticed.
  ASSERT_EQ(dst.SetDataSize(2), 0);
  Fill(dst, 9);
  ASSERT_EQ(dst.CopyProperties(src), S_OK);
  DeleteMediaType(src.pmt);  // the copy must not share the source's blocks (ASan checks the reads below)
  // Keeps src from holding a dangling pointer when it is destroyed.
  src.pmt = nullptr;

  EXPECT_EQ(dst.StreamPid(), -2);
  EXPECT_TRUE(dst.bDiscontinuity);
  EXPECT_TRUE(dst.bSyncPoint);
  EXPECT_EQ(dst.pos, 1234);
  EXPECT_EQ(dst.rtStart, 10);
  EXPECT_EQ(dst.rtStop, 20);
  EXPECT_EQ(dst.rtPTS, 30);
  EXPECT_EQ(dst.rtDTS, 40);
  EXPECT_EQ(dst.dwFlags, PACKET_FLAG_SRT);
  ASSERT_NE(dst.pmt, nullptr);
  EXPECT_EQ(dst.pmt->majortype, MEDIATYPE_Video);
  ASSERT_EQ(dst.pmt->cbFormat, 16u);
  for (ULONG i = 0; i < 16; ++i) EXPECT_EQ(dst.pmt->pbFormat[i], 0x5A);
  EXPECT_EQ(PacketBytes(dst), (std::vector<BYTE>{9, 10}));
}

}  // namespace
