// The recording sources' grabber callbacks: what reaches the owner, how the grabber may hold them, and
// that the video callback never runs twice at once.
#include "ornvis/engine/GrabberCallbacks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {
struct Received {
  std::vector<LONG> lengths;
  std::vector<double> times;
};

// The buffer pointer is left unnamed and not kept; only the length and time are copied, so the
// test can read them after the buffer's call has returned.
void Record(void* context, double sampleTime, BYTE*, LONG length) {
  auto* received = static_cast<Received*>(context);
  received->lengths.push_back(length);
  received->times.push_back(sampleTime);
}

// Run once for each callback class. Every case builds a new Received and a new callback, so the
// expected count is exactly 1 or 0 and nothing carries over from the case before.
template <class Callback>
void ExpectOnlyDataPassedOn() {
  BYTE data[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    BYTE* buffer;
    LONG length;
    bool passed;
  };
  const Case cases[] = {
      {"data", data, 4, true},
      {"null buffer", nullptr, 4, false},
      {"zero length", data, 0, false},
      {"negative length", data, -4, false},
  };
  for (const Case& c : cases) {
    Received received;
    Callback callback(&Record, &received);
    // A buffer that is not passed on still answers S_OK, so the caller cannot tell it from a
    // delivered one.
    EXPECT_EQ(callback.BufferCB(1.5, c.buffer, c.length), S_OK) << c.what;
    EXPECT_EQ(received.lengths.size(), c.passed ? 1u : 0u) << c.what;
    // EXPECT_EQ does not stop the test on failure, so the emptiness check keeps the indexing below
    // from reading an empty vector.
    if (c.passed && !received.lengths.empty()) {
      EXPECT_EQ(received.lengths[0], c.length);
      EXPECT_EQ(received.times[0], 1.5);
    }
  }
  // Without an owner's function, data goes nowhere and nothing breaks.
  Callback ownerless(nullptr, nullptr);
  EXPECT_EQ(ownerless.BufferCB(0, data, 4), S_OK);
}

template <class Callback>
void ExpectFixedLifetimeInterface() {
  Callback callback(&Record, nullptr);
  ISampleGrabberCB* asCallback = &callback;
  struct Case {
    const IID* iid;
    HRESULT result;
  };
  const Case cases[] = {{&IID_IUnknown, S_OK}, {&IID_ISampleGrabberCB, S_OK}, {&IID_ISampleGrabber, E_NOINTERFACE}};
  for (const Case& c : cases) {
    // Starts as a non-null marker, so the refused interface passes only if QueryInterface itself
    // writes null.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(asCallback->QueryInterface(*c.iid, &object), c.result);
    EXPECT_EQ(object, c.result == S_OK ? static_cast<void*>(asCallback) : nullptr);
  }
  EXPECT_EQ(asCallback->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // The object belongs to its capture object: references are answered but never free it.
  EXPECT_EQ(asCallback->AddRef(), 1u);
  // AddRef answered 1 and both releases answer 2, so these are constants, not a count. The call to
  // SampleCB afterwards needs the object still alive after more releases than references.
  EXPECT_EQ(asCallback->Release(), 2u);
  EXPECT_EQ(asCallback->Release(), 2u);
  EXPECT_EQ(asCallback->SampleCB(0, nullptr), E_NOTIMPL);
}

TEST(GrabberCallbacks, VideoCallbackPassesOnOnlyBuffersWithData) { ExpectOnlyDataPassedOn<CFramecatchCB>(); }
TEST(GrabberCallbacks, AudioCallbackPassesOnOnlyBuffersWithData) { ExpectOnlyDataPassedOn<CAudioGrabberCB>(); }
TEST(GrabberCallbacks, VideoCallbackAnswersAsAnEmbeddedObject) { ExpectFixedLifetimeInterface<CFramecatchCB>(); }
TEST(GrabberCallbacks, AudioCallbackAnswersAsAnEmbeddedObject) { ExpectFixedLifetimeInterface<CAudioGrabberCB>(); }

// Counts how many calls are inside the owner's function at once.
struct Overlap {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
};

// Raises `most` to the highest `inside` seen. A failed exchange reloads `most`, so the loop ends
// either when this thread stored its count or when another stored one at least as high.
void SlowOwner(void* context, double, BYTE*, LONG) {
  auto* overlap = static_cast<Overlap*>(context);
  int now = ++overlap->inside;
  int most = overlap->most.load();
  while (now > most && !overlap->most.compare_exchange_weak(most, now)) {
  }
  // Holding the call open for 2 ms gives the other threads time to enter, so calls that are not
  // serialised would overlap and be counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  --overlap->inside;
}

TEST(GrabberCallbacks, VideoCallbackHandsOneFrameAtATime) {
  Overlap overlap;
  CFramecatchCB callback(&SlowOwner, &overlap);
  BYTE frame[16] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) callback.BufferCB(i, frame, sizeof frame);
    });
  }
  // The threads use the callback, frame and overlap by reference, so they must end before the
  // result is read and those locals go.
  for (std::thread& thread : threads) thread.join();
  // Exactly 1 also proves that calls arrived; with none, `most` would still be 0.
  EXPECT_EQ(overlap.most.load(), 1);
}
}  // namespace
