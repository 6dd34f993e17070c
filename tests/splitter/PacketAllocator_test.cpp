// Packet samples and their allocator: samples that show a packet's payload, free it on their last release,
// grow in number on demand and report the packet's side data with its real size.
#include "splitter/PacketAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "include/MediaSideData.h"
#include "splitter/MediaPacketSample.h"
#include "splitter/StreamParser.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace {
// Gives each test an allocator of its own, not yet committed. SetUp takes the one reference the
// fixture holds and TearDown gives it back, so a test has to release its samples but never the
// allocator.
struct AllocatorFixture : ::testing::Test {
  void SetUp() override {
    HRESULT hr = S_OK;
    alloc = new CPacketAllocator(nullptr, &hr);
    alloc->AddRef();
  }
  void TearDown() override { alloc->Release(); }
  // The defaults ask for alignment 1 and no prefix, so no rounding comes into play. The granted
  // values are dropped here; the test that looks at them calls the allocator directly.
  HRESULT SetProperties(LONG count, LONG size = 1000, LONG align = 1, LONG prefix = 0) {
    ALLOCATOR_PROPERTIES req{count, size, align, prefix}, actual{};
    return alloc->SetProperties(&req, &actual);
  }
  CPacketAllocator* alloc = nullptr;
};

// The vector is gone when this returns, so callers depend on the packet holding its own copy of
// the bytes.
Packet* PacketOf(int size) {
  std::vector<BYTE> bytes(static_cast<std::size_t>(size), 0xAB);
  return NewPacketWithData(bytes.data(), bytes.size());
}

TEST_F(AllocatorFixture, GetBufferNeedsACommitAndThenNeverWaits) {
  ASSERT_EQ(SetProperties(2), S_OK);
  IMediaSample* sample = nullptr;
  EXPECT_EQ(alloc->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(alloc->Commit(), S_OK);
  // Twice the agreed count, without waiting: samples are made as they are needed.
  std::vector<IMediaSample*> held(4);
  // A fixed pool of two would fail the third call with VFW_E_TIMEOUT, because the flag forbids
  // waiting for a release.
  for (auto& s : held) ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  for (auto* s : held) s->Release();
  ASSERT_EQ(alloc->Decommit(), S_OK);
  EXPECT_EQ(alloc->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
}

TEST_F(AllocatorFixture, ASampleShowsThePacketAndFreesItOnItsLastRelease) {
  ASSERT_EQ(SetProperties(1), S_OK);
  ASSERT_EQ(alloc->Commit(), S_OK);
  // The rounds use 100, 101 and 102 bytes, so a length or pointer left over from an earlier round
  // would show.
  for (int round = 0; round < 3; ++round) {
    IMediaSample* sample = nullptr;
    ASSERT_EQ(alloc->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    IOrnMediaSample* orn = nullptr;
    ASSERT_EQ(sample->QueryInterface(IID_IOrnMediaSample, reinterpret_cast<void**>(&orn)), S_OK);
    Packet* packet = PacketOf(100 + round);
    // The sample owns the packet from here on; the local pointer serves only for the comparisons
    // before the release.
    ASSERT_EQ(orn->SetPacket(packet), S_OK);
    // This reference has to go first, or the sample's own release below would not be the last one.
    orn->Release();
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Equal pointers show that the payload is handed on without a copy.
    EXPECT_EQ(data, packet->GetData());
    EXPECT_EQ(sample->GetActualDataLength(), 100 + round);
    // The size follows the packet too, not the 1000 bytes agreed in SetProperties.
    EXPECT_EQ(sample->GetSize(), 100 + round);
    // The packet goes with this release (ASan reports it if it stayed or went twice).
    sample->Release();
  }
  IMediaSample* sample = nullptr;
  ASSERT_EQ(alloc->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  IOrnMediaSample* orn = nullptr;
  ASSERT_EQ(sample->QueryInterface(IID_IOrnMediaSample, reinterpret_cast<void**>(&orn)), S_OK);
  orn->SetPacket(new Packet);
  orn->Release();
  // Starts out non-null, so the null expected below can only have been written by GetPointer.
  BYTE* data = reinterpret_cast<BYTE*>(1);
  sample->GetPointer(&data);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(sample->GetActualDataLength(), 0);
  sample->Release();
  alloc->Decommit();
}

TEST_F(AllocatorFixture, SidedataIsReportedAsOneSharedRecordOfItsRealSize) {
  ASSERT_EQ(SetProperties(1), S_OK);
  ASSERT_EQ(alloc->Commit(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(alloc->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  IOrnMediaSample* orn = nullptr;
  IMediaSideData* side = nullptr;
  ASSERT_EQ(sample->QueryInterface(IID_IOrnMediaSample, reinterpret_cast<void**>(&orn)), S_OK);
  ASSERT_EQ(sample->QueryInterface(IID_IMediaSideData, reinterpret_cast<void**>(&side)), S_OK);
  const BYTE* data = nullptr;
  size_t size = 0;

  Packet* plain = PacketOf(10);
  orn->SetPacket(plain);
  EXPECT_EQ(side->GetSideData(IID_MediaSideDataFFMpeg, &data, &size), E_INVALIDARG) << "no side data";

  Packet* withSide = PacketOf(10);
  // The four bytes are left unset, as only the number of entries and the address of their array
  // are compared.
  uint8_t* extra = av_packet_new_side_data(withSide->packet, AV_PKT_DATA_NEW_EXTRADATA, 4);
  ASSERT_NE(extra, nullptr);
  // Takes the place of plain on the same sample, so plain must not be used after this.
  orn->SetPacket(withSide);
  // The packet has side data by now, so this failure comes from the identifier alone.
  EXPECT_EQ(side->GetSideData(IID_IMediaSideData, &data, &size), E_INVALIDARG) << "another type";
  ASSERT_EQ(side->GetSideData(IID_MediaSideDataFFMpeg, &data, &size), S_OK);
  // The size is that of the record describing the entries, not the 4 bytes of the entry itself.
  ASSERT_EQ(size, sizeof(MediaSideDataFFMpeg));
  const auto* record = reinterpret_cast<const MediaSideDataFFMpeg*>(data);
  EXPECT_EQ(record->side_data_elems, 1);
  // The record points into the packet's own array, so it may be read only while the sample keeps
  // that packet.
  EXPECT_EQ(record->side_data, withSide->packet->side_data);
  EXPECT_EQ(side->SetSideData(IID_MediaSideDataFFMpeg, nullptr, 0), E_NOTIMPL);
  side->Release();
  orn->Release();
  sample->Release();
  alloc->Decommit();
}

TEST_F(AllocatorFixture, PropertiesAreCheckedAndRoundedAsThePlatformDoes) {
  // Size plus prefix is rounded up to the alignment, then the prefix is taken off again. With
  // alignment 16 and prefix 8, 100 becomes 108, then 112, and 104 is granted. Alignment 3 is
  // accepted although it is no power of two: 100 becomes 102.
  struct Case {
    LONG align, prefix, size;
    HRESULT hr;
    LONG grantedSize;
  } cases[] = {
      {0, 0, 100, VFW_E_BADALIGN, 0},     {131072, 0, 100, VFW_E_BADALIGN, 0}, {3, 0, 100, S_OK, 102},
      {16, 0, 100, S_OK, 112},            {16, 8, 100, S_OK, 104},             {1, 0, 100, S_OK, 100},
  };
  for (const Case& c : cases) {
    // Zeroed beforehand, so a refused request that grants nothing compares equal to the 0 in its
    // row.
    ALLOCATOR_PROPERTIES req{4, c.size, c.align, c.prefix}, actual{};
    SCOPED_TRACE(c.align);
    EXPECT_EQ(alloc->SetProperties(&req, &actual), c.hr);
    EXPECT_EQ(actual.cbBuffer, c.grantedSize);
  }
  ASSERT_EQ(SetProperties(1), S_OK);
  ASSERT_EQ(alloc->Commit(), S_OK);
  EXPECT_EQ(SetProperties(1), VFW_E_ALREADY_COMMITTED);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(alloc->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  alloc->Decommit();
  // Decommit alone is not enough: the sample still held blocks new properties until its release
  // below.
  EXPECT_EQ(SetProperties(1), VFW_E_BUFFERS_OUTSTANDING);
  sample->Release();
  EXPECT_EQ(SetProperties(1), S_OK);
}

TEST_F(AllocatorFixture, SamplesReleasedOnOtherThreadsWhileBuffersAreTaken) {
  ASSERT_EQ(SetProperties(2), S_OK);
  ASSERT_EQ(alloc->Commit(), S_OK);
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        IMediaSample* s = nullptr;
        // A failed call skips the count, so the total of 2000 (4 threads times 500 rounds) also
        // proves that no call failed.
        if (alloc->GetBuffer(&s, nullptr, nullptr, 0) != S_OK) continue;
        IOrnMediaSample* orn = nullptr;
        s->QueryInterface(IID_IOrnMediaSample, reinterpret_cast<void**>(&orn));
        orn->SetPacket(PacketOf(8));
        orn->Release();
        // Each sample is released on a thread other than the one that took it. Joining at once
        // limits every worker to one sample, so up to four are out against an agreed count of two.
        std::thread([s, &released] {
          s->Release();
          ++released;
        }).join();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(released.load(), 2000);
  alloc->Decommit();
}
}  // namespace
