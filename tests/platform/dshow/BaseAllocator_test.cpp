// The allocator protocol, on the memory allocator (the base's concrete form): commit and decommit with
// samples out, waiting for a free sample, and the release callback.
#include "platform/dshow/core/BaseAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/com/ModuleObjects.h"
#include "platform/dshow/core/MemAllocator.h"

namespace {

constexpr auto kHang = std::chrono::seconds(20);  // only for "does not hang" bounds

// The reference obtained by the query is the only one, and it passes to the caller, who must
// release it. A count of 0 leaves the properties unset, for testing what Commit does without them.
IMemAllocator* NewAllocator(LONG count, LONG size = 64) {
  HRESULT hr = E_FAIL;
  CUnknown* object = CMemAllocator::CreateInstance(nullptr, &hr);
  EXPECT_EQ(hr, S_OK);
  IMemAllocator* allocator = nullptr;
  object->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&allocator));
  if (count > 0) {
    ALLOCATOR_PROPERTIES request{count, size, 1, 0}, actual{};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  }
  return allocator;
}

// The caller owns the returned sample's reference. With the default flags the call waits for a
// free sample, so a test that could find the pool empty passes AM_GBF_NOWAIT to get a failure
// instead of a hang.
IMediaSample* Take(IMemAllocator* allocator, DWORD flags = 0) {
  IMediaSample* sample = nullptr;
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, flags), S_OK);
  return sample;
}

// Counts NotifyRelease calls.
class CReleaseCounter : public IMemAllocatorNotifyCallbackTemp {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++m_cRef; }
  ULONG Release() override { return --m_cRef; }
  HRESULT NotifyRelease() override {
    ++m_nReleases;
    return S_OK;
  }
  std::atomic<int> m_nReleases{0};
  // Starts at 1 for the test's own hold. The counter lives on the stack, so Release only counts
  // down and never deletes.
  std::atomic<ULONG> m_cRef{1};
};

// An allocator of its own making, as filters write them: counts the base's calls into Alloc and Free.
class CCountingAllocator : public CBaseAllocator {
 public:
  CCountingAllocator() : CBaseAllocator("counting", nullptr, nullptr, TRUE, TRUE) {}
  // Free only counts, so the samples outlive every decommit and have to be deleted here, while the
  // free list in the base still exists.
  ~CCountingAllocator() override { DeleteSamples(); }

  int m_nAllocs = 0;
  int m_nFrees = 0;
  // Counts the calls to Free that came while a sample was missing from the free list; it has to
  // stay 0.
  int m_nFreeWithSamplesOut = 0;

 protected:
  HRESULT Alloc() override {
    const HRESULT hr = CBaseAllocator::Alloc();
    // A success code other than S_OK means the existing samples still fit the properties: nothing
    // is rebuilt or counted, and the caller gets a plain S_OK.
    if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
    // Samples of the old size go first. This also sets m_lAllocated back to 0, so the loop below
    // builds the full new count.
    DeleteSamples();
    ++m_nAllocs;
    for (; m_lAllocated < m_lCount; ++m_lAllocated) {
      // Each sample gets a block of its own from new[], which DeleteSamples has to match with
      // delete[].
      m_lFree.Add(new CMediaSample("counted", this, nullptr, new BYTE[m_lSize], m_lSize));
    }
    // Marks the samples as matching the properties. Left set, the flag would make the next Commit
    // rebuild the pool although nothing had changed.
    m_bChanged = FALSE;
    return S_OK;
  }
  void Free() override {
    ++m_nFrees;
    if (m_lFree.GetCount() != m_lAllocated) ++m_nFreeWithSamplesOut;
  }

 private:
  // Reaches only samples on the free list, so it must run when none are out: a missing one would
  // be skipped while m_lAllocated still went to 0.
  void DeleteSamples() {
    while (CMediaSample* sample = m_lFree.RemoveHead()) {
      BYTE* data = nullptr;
      // The block's address is kept only in the sample, so it is fetched before the sample is
      // deleted.
      sample->GetPointer(&data);
      delete[] data;
      delete sample;
    }
    m_lAllocated = 0;
  }
};

}  // namespace

// Commit leads to Alloc doing work only when the properties changed, while each completed decommit
// leads to one Free.
TEST(BaseAllocator, ASubclassIsFreedOnceAndOnlyWhenEverySampleIsBack) {
  auto* counting = new CCountingAllocator();
  IMemAllocator* allocator = nullptr;
  counting->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&allocator));
  ALLOCATOR_PROPERTIES request{2, 32, 1, 0}, actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* a = Take(allocator);
  IMediaSample* b = Take(allocator);
  allocator->Decommit();
  // Repeated while the first decommit is still pending; it must not cause a second Free later.
  allocator->Decommit();
  a->Release();
  // One of the two samples is still out, so the decommit is not complete yet.
  EXPECT_EQ(counting->m_nFrees, 0);
  b->Release();
  EXPECT_EQ(counting->m_nFrees, 1);
  EXPECT_EQ(counting->m_nFreeWithSamplesOut, 0);

  // Unchanged properties: the next Commit asks the subclass for nothing new.
  ASSERT_EQ(allocator->Commit(), S_OK);
  EXPECT_EQ(counting->m_nAllocs, 1);
  allocator->Decommit();
  // With no sample out, Decommit completes at once and calls Free itself, even though no new Alloc
  // came before it.
  EXPECT_EQ(counting->m_nFrees, 2);
  request.cbBuffer = 64;
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  // Going from 32 to 64 bytes changes the properties, so this Commit has to rebuild the samples.
  EXPECT_EQ(counting->m_nAllocs, 2);
  allocator->Decommit();
  allocator->Release();
}

TEST(BaseAllocator, CommitNeedsPropertiesAndGetBufferNeedsCommit) {
  IMemAllocator* allocator = NewAllocator(0);
  // Starts as a non-null junk pointer, so the null check below proves that a failed GetBuffer
  // clears its output.
  IMediaSample* sample = reinterpret_cast<IMediaSample*>(1);
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(sample, nullptr);
  EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
  ALLOCATOR_PROPERTIES request{2, 100, 1, 0}, actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(allocator->Commit(), S_OK);
  EXPECT_EQ(allocator->Commit(), S_OK);  // committing twice is harmless
  Take(allocator)->Release();
  EXPECT_EQ(allocator->Decommit(), S_OK);
  EXPECT_EQ(allocator->Decommit(), S_OK);
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  allocator->Release();
}

TEST(BaseAllocator, SetPropertiesIsRefusedWhileCommittedOrWithSamplesOut) {
  IMemAllocator* allocator = NewAllocator(2);
  ASSERT_EQ(allocator->Commit(), S_OK);
  ALLOCATOR_PROPERTIES request{4, 200, 1, 0};
  // Filled with 9s to show that a refused call still overwrites the result, with zeros.
  ALLOCATOR_PROPERTIES actual{9, 9, 9, 9};
  EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
  EXPECT_EQ(actual.cBuffers, 0);
  EXPECT_EQ(actual.cbBuffer, 0);

  IMediaSample* held = Take(allocator);
  allocator->Decommit();
  // The decommit is still pending because of the held sample, which gives a different error from
  // the one while committed.
  EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
  held->Release();
  EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(actual.cBuffers, 4);
  ALLOCATOR_PROPERTIES now{};
  ASSERT_EQ(allocator->GetProperties(&now), S_OK);
  EXPECT_EQ(now.cbBuffer, 200);
  allocator->Release();
}

TEST(BaseAllocator, DecommitWithSamplesOutWaitsForTheLastOneAndKeepsTheAllocatorAlive) {
  // Later counts are compared with this one, so objects alive before the test do not matter.
  const LONG objectsBefore = ModuleObjectCount();
  IMemAllocator* allocator = NewAllocator(3, 4096);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* first = Take(allocator);
  IMediaSample* second = Take(allocator);
  ASSERT_EQ(allocator->Decommit(), S_OK);

  // New requests are refused at once ...
  IMediaSample* none = nullptr;
  EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
  // ... and the client may drop its allocator while downstream still holds samples.
  allocator->Release();
  // The one extra object is the allocator, kept alive by its samples although the client's
  // reference is gone; the samples themselves add nothing to the count.
  EXPECT_EQ(ModuleObjectCount(), objectsBefore + 1);

  // The samples stay usable (the sanitizer would report freed memory here).
  BYTE* data = nullptr;
  ASSERT_EQ(first->GetPointer(&data), S_OK);
  std::fill(data, data + first->GetSize(), BYTE{0x5A});
  first->Release();
  ASSERT_EQ(second->GetPointer(&data), S_OK);
  // The last byte of the 4096 requested, so the whole block must still be there.
  data[4095] = 1;
  EXPECT_EQ(ModuleObjectCount(), objectsBefore + 1);

  // The last sample back completes the decommit, which lets the allocator go.
  second->Release();
  EXPECT_EQ(ModuleObjectCount(), objectsBefore);
}

TEST(BaseAllocator, CommitDuringAPendingDecommitTakesTheSamplesUpAgain) {
  IMemAllocator* allocator = NewAllocator(2);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* held = Take(allocator);
  allocator->Decommit();
  // Cancels the pending decommit before the held sample is back; that sample then returns to the
  // pool as usual.
  ASSERT_EQ(allocator->Commit(), S_OK);
  // One of the two samples is still held, so the other must be available without waiting.
  IMediaSample* other = Take(allocator, AM_GBF_NOWAIT);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, held);
  held->Release();
  other->Release();
  // Both came back to the pool: two can be taken without waiting.
  IMediaSample* a = Take(allocator, AM_GBF_NOWAIT);
  IMediaSample* b = Take(allocator, AM_GBF_NOWAIT);
  a->Release();
  b->Release();
  allocator->Decommit();
  allocator->Release();
}

TEST(BaseAllocator, NoWaitGivesTimeoutWhenEverySampleIsOut) {
  IMemAllocator* allocator = NewAllocator(1);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* held = Take(allocator);
  IMediaSample* sample = nullptr;
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  EXPECT_EQ(sample, nullptr);
  held->Release();
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  // The pool has a single sample, so the same object has to come round again.
  EXPECT_EQ(sample, held);
  sample->Release();
  allocator->Decommit();
  allocator->Release();
}

TEST(BaseAllocator, GetBufferWaitsUntilASampleIsReleased) {
  IMemAllocator* allocator = NewAllocator(1);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* held = Take(allocator);
  // The wait needs a thread of its own, because the sample that ends it is released by the test
  // thread.
  auto waiter = std::async(std::launch::async, [allocator] {
    IMediaSample* sample = nullptr;
    const HRESULT hr = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    return std::make_pair(hr, sample);
  });
  // Still waiting: there is no free sample to give.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  held->Release();
  ASSERT_EQ(waiter.wait_for(kHang), std::future_status::ready);
  const auto [hr, sample] = waiter.get();
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(sample, held);
  sample->Release();
  allocator->Decommit();
  allocator->Release();
}

// A stream that takes and gives back one sample at a time writes the same buffer every frame, still warm in
// the cache from the frame before; with a pool of several samples, the one given back last comes out first.
TEST(BaseAllocator, TheSampleGivenBackLastIsHandedOutFirst) {
  IMemAllocator* allocator = NewAllocator(3);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* a = Take(allocator);
  IMediaSample* b = Take(allocator);
  IMediaSample* c = Take(allocator);
  b->Release();
  c->Release();
  a->Release();
  // They were given back in the order b, c, a, so they come out in reverse.
  for (IMediaSample* expected : {a, c, b}) {
    IMediaSample* sample = Take(allocator);
    EXPECT_EQ(sample, expected);
  }
  a->Release();
  c->Release();
  // Given back last this time, so b is the one that every frame below gets.
  b->Release();
  for (int frame = 0; frame < 4; ++frame) {
    IMediaSample* sample = Take(allocator);
    EXPECT_EQ(sample, b) << "frame " << frame;
    sample->Release();
  }
  allocator->Decommit();
  allocator->Release();
}

TEST(BaseAllocator, DecommitWakesEveryWaiterWithNotCommitted) {
  IMemAllocator* allocator = NewAllocator(1);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* held = Take(allocator);
  std::vector<std::future<HRESULT>> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(std::async(std::launch::async, [allocator] {
      IMediaSample* sample = nullptr;
      return allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    }));
  }
  // Only the first waiter is checked. One that reaches GetBuffer after the decommit gets the same
  // error, so the test does not depend on all three already waiting.
  EXPECT_EQ(waiters[0].wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  allocator->Decommit();
  for (auto& waiter : waiters) {
    ASSERT_EQ(waiter.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(waiter.get(), VFW_E_NOT_COMMITTED);
  }
  // Held until every waiter has its answer, so none of them could have been given this sample
  // instead of the error.
  held->Release();
  allocator->Release();
}

TEST(BaseAllocator, TheReleaseCallbackHearsOfEveryReturnedSample) {
  IMemAllocator* allocator = NewAllocator(2);
  IMemAllocatorCallbackTemp* callback = nullptr;
  ASSERT_EQ(allocator->QueryInterface(IID_IMemAllocatorCallbackTemp, reinterpret_cast<void**>(&callback)), S_OK);
  CReleaseCounter counter;
  ASSERT_EQ(callback->SetNotify(&counter), S_OK);
  EXPECT_EQ(counter.m_cRef.load(), 2u);  // the allocator holds the client

  ASSERT_EQ(allocator->Commit(), S_OK);
  // Starts at a value that is no valid count, so a call that wrote nothing would show.
  LONG free = -1;
  ASSERT_EQ(callback->GetFreeCount(&free), S_OK);
  EXPECT_EQ(free, 2);
  IMediaSample* a = Take(allocator);
  IMediaSample* b = Take(allocator);
  ASSERT_EQ(callback->GetFreeCount(&free), S_OK);
  EXPECT_EQ(free, 0);
  a->AddRef();
  a->Release();  // not the last reference: nothing returns
  EXPECT_EQ(counter.m_nReleases.load(), 0);
  a->Release();
  b->Release();
  EXPECT_EQ(counter.m_nReleases.load(), 2);
  ASSERT_EQ(callback->GetFreeCount(&free), S_OK);
  EXPECT_EQ(free, 2);

  ASSERT_EQ(callback->SetNotify(nullptr), S_OK);
  // Passing null made the allocator drop its reference, which leaves only the test's own.
  EXPECT_EQ(counter.m_cRef.load(), 1u);
  callback->Release();
  allocator->Decommit();
  allocator->Release();
}

// Four threads share three samples, so some calls have to wait while others release, and the
// decommit can meet threads in either state.
TEST(BaseAllocator, ManyThreadsCyclingSamplesThroughADecommitNeitherHangNorLoseSamples) {
  IMemAllocator* allocator = NewAllocator(3, 256);
  ASSERT_EQ(allocator->Commit(), S_OK);
  std::vector<std::future<void>> workers;
  for (int t = 0; t < 4; ++t) {
    workers.push_back(std::async(std::launch::async, [&] {
      for (int i = 0; i < 2000; ++i) {
        IMediaSample* sample = nullptr;
        const HRESULT hr = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        // The normal way out once the decommit has happened; a thread that gets through its 2000
        // rounds earlier simply finishes.
        if (hr == VFW_E_NOT_COMMITTED) return;
        ASSERT_EQ(hr, S_OK);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        data[0] = static_cast<BYTE>(i);
        sample->Release();
      }
    }));
  }
  // Gives the threads time to start cycling, so that the decommit is likely to land in the middle
  // of their work.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  allocator->Decommit();
  for (auto& worker : workers) ASSERT_EQ(worker.wait_for(kHang), std::future_status::ready);
  // Every sample came back: the pool can be reshaped and committed again.
  ALLOCATOR_PROPERTIES request{1, 32, 1, 0}, actual{};
  // A sample that never came back would make this fail with VFW_E_BUFFERS_OUTSTANDING, as the
  // decommit would still be pending.
  EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(allocator->Commit(), S_OK);
  allocator->Decommit();
  allocator->Release();
}
