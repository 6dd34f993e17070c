/*
 * Streams from a counting source on its own thread into a fake sink pin and checks order, stopping
 * and restarting. The first byte of each sample carries its number, so the sink's record shows
 * loss or reordering. The hard cases stop the source while its thread is stuck, either in the
 * sink's Receive or waiting for a free buffer. MustReturn watches over those stops so that a
 * deadlock becomes a failure.
 */
#include "platform/dshow/base/SourceStream.h"

#include <gtest/gtest.h>

#include "BaseClassFakes.h"
#include "platform/com/TaskMemory.h"

namespace {

using namespace basefakes;

struct SourceToSink {
  CCountingSource* source;
  FilterRef sink{new CFakeFilter};
  // Uses sink in its initialiser, so it must stay declared after it.
  CFakeInputPin* in = sink->AddPin<CFakeInputPin>(AcceptSubtype(MEDIASUBTYPE_RGB32));

  explicit SourceToSink(int limit) : source(new CCountingSource(limit)) {
    source->AddRef();
    // EXPECT and not ASSERT, since a constructor cannot use the return statement inside ASSERT.
    EXPECT_EQ(source->Stream()->Connect(in->Pin(), nullptr), S_OK);
  }
  ~SourceToSink() {
    // Each pin drops its own side of the connection, so both must be disconnected before the
    // source is released.
    source->Stream()->Disconnect();
    in->Disconnect();
    source->Release();
  }
  // Renderers first, as the graph does.
  void Start() {
    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
  }
  void Stop() {
    MustReturn("Stop", [this] {
      EXPECT_EQ(sink->Stop(), S_OK);
      EXPECT_EQ(source->Stop(), S_OK);
    });
  }
};

TEST(SourceStreamTest, DeliversEverySampleInOrderThenTheEndOfStream) {
  SourceToSink g(5);
  g.Start();
  // Wait for the samples and the end before stopping, because a stop would cut the stream short.
  ASSERT_TRUE(g.in->WaitForSamples(5));
  ASSERT_TRUE(g.in->WaitForEndOfStream());
  g.Stop();
  EXPECT_EQ(g.in->Starts(), (std::vector<REFERENCE_TIME>{0, kFrame, 2 * kFrame, 3 * kFrame, 4 * kFrame}));
  EXPECT_EQ(g.in->FirstBytes(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(g.in->calls.endOfStream.load(), 1);
}

TEST(SourceStreamTest, StopsWhileTheSinkBlocksInReceive) {
  SourceToSink g(-1);
  g.in->m_blockInReceive = true;
  g.Start();
  ASSERT_TRUE(g.in->WaitUntilBlocked());
  g.Stop();  // the sink's stop releases the streaming thread, then the source's stop ends it
  EXPECT_FALSE(g.source->Stream()->ThreadExists());
}

TEST(SourceStreamTest, StopsWhileWaitingForABufferTheSinkHolds) {
  SourceToSink g(-1);
  g.in->m_holdSamples = true;  // both buffers stay downstream: the streaming thread waits for a third
  g.Start();
  ASSERT_TRUE(g.in->WaitForSamples(2));
  // The source is stopped alone while the sink still holds both buffers, so the wait must be ended
  // by the source's own stop and not by a returned sample.
  MustReturn("source Stop", [&] { EXPECT_EQ(g.source->Stop(), S_OK); });
  EXPECT_FALSE(g.source->Stream()->ThreadExists());
  EXPECT_EQ(g.in->Starts().size(), 2u);
  g.in->ReleaseHeld();
  g.Stop();
}

TEST(SourceStreamTest, RestartsAfterStop) {
  SourceToSink g(3);
  for (int round = 0; round < 3; ++round) {
    g.Start();
    // The sink's record is not cleared between rounds, so the expected count grows: 3, 6, 9.
    ASSERT_TRUE(g.in->WaitForSamples(static_cast<std::size_t>(round + 1) * 3));
    g.Stop();
  }
  EXPECT_EQ(g.in->FirstBytes(), (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
}

TEST(SourceStreamTest, PinIsFoundByItsIdAndByItsName) {
  auto* source = new CCountingSource(1);
  source->AddRef();
  LPWSTR id = nullptr;
  ASSERT_EQ(source->Pin()->QueryId(&id), S_OK);
  EXPECT_EQ(std::u16string(id), u"1");
  IPin* pPin = nullptr;
  ASSERT_EQ(source->FindPin(id, &pPin), S_OK);
  // QueryId allocates the string for the caller, who frees it once FindPin no longer needs it.
  CoTaskMemFree(id);
  EXPECT_EQ(pPin, source->Pin());
  pPin->Release();
  ASSERT_EQ(source->FindPin(u"~Capture", &pPin), S_OK);
  EXPECT_EQ(pPin, source->Pin());
  pPin->Release();
  EXPECT_EQ(source->FindPin(u"2", &pPin), VFW_E_NOT_FOUND);
  source->Release();
}

}  // namespace
