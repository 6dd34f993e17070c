/*
 * Drives a memory allocator through the life a pin gives it: properties are agreed, Commit makes
 * the buffers, GetBuffer lends them out as samples, and Decommit ends the lending. The tests
 * compare what SetProperties grants with what the samples then report, and write to the memory to
 * show that it is really there. Each allocator starts uncommitted with one reference owned by the
 * test. Samples are given back before Decommit, and the allocator is released last.
 */
#include "platform/dshow/core/MemAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

// The reference handed out by the query belongs to the caller, who gives it up with Release; the
// object pointer itself is not released here.
IMemAllocator* NewAllocator() {
  HRESULT hr = E_FAIL;
  CUnknown* object = CMemAllocator::CreateInstance(nullptr, &hr);
  IMemAllocator* allocator = nullptr;
  object->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&allocator));
  return allocator;
}

std::vector<IMediaSample*> TakeAll(IMemAllocator* allocator, LONG count) {
  std::vector<IMediaSample*> samples;
  for (LONG i = 0; i < count; ++i) {
    IMediaSample* sample = nullptr;
    // With AM_GBF_NOWAIT an empty pool answers at once, so a missing buffer shows as a failed
    // expectation and not as a hanging test.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    samples.push_back(sample);
  }
  return samples;
}

void ReleaseAll(const std::vector<IMediaSample*>& samples) {
  for (IMediaSample* sample : samples) sample->Release();
}

}  // namespace

TEST(MemAllocator, AlignmentRulesAndSizeRounding) {
  struct Case {
    LONG align;
    LONG prefix;
    LONG size;
    HRESULT hr;
    // Size plus prefix is rounded up to a multiple of the alignment, then the prefix is taken off
    // again: 101 + 12 = 113 becomes 128, which leaves 116. The alignment need not be a power of
    // two: 100 at alignment 3 gives 102.
    LONG grantedSize;
  };
  const Case cases[] = {
      {0, 0, 100, VFW_E_BADALIGN, 0},
      {-16, 0, 100, VFW_E_BADALIGN, 0},
      {1, 0, 100, S_OK, 100},
      {16, 0, 100, S_OK, 112},
      {16, 4, 100, S_OK, 108},  // size + prefix = 112, a multiple of 16
      {16, 12, 101, S_OK, 116},  // 113 rounds up to 128
      {3, 0, 100, S_OK, 102},
      {4096, 0, 1, S_OK, 4096},
      {65536, 0, 10, S_OK, 65536},  // the largest alignment the granularity allows
      {65537, 0, 10, VFW_E_BADALIGN, 0},
      {131072, 0, 10, VFW_E_BADALIGN, 0},
  };
  for (const Case& c : cases) {
    IMemAllocator* allocator = NewAllocator();
    // The sevens make sure that the zeros expected after a refusal were written by SetProperties
    // and were not there before.
    ALLOCATOR_PROPERTIES request{2, c.size, c.align, c.prefix}, actual{7, 7, 7, 7};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), c.hr) << "align " << c.align;
    EXPECT_EQ(actual.cbBuffer, c.grantedSize) << "align " << c.align;
    if (c.hr == S_OK) {
      EXPECT_EQ(actual.cbAlign, c.align);
      EXPECT_EQ(actual.cbPrefix, c.prefix);
      EXPECT_EQ(actual.cBuffers, 2);
    } else {
      EXPECT_EQ(actual.cBuffers, 0);  // a refusal grants nothing
    }
    allocator->Release();
  }
}

TEST(MemAllocator, BuffersAreAlignedSeparateAndOwnTheirPrefix) {
  struct Case {
    LONG align;
    LONG prefix;
  };
  for (const Case c : {Case{1, 0}, Case{16, 0}, Case{16, 4}, Case{64, 1}, Case{3, 2}, Case{4096, 100}}) {
    IMemAllocator* allocator = NewAllocator();
    ALLOCATOR_PROPERTIES request{4, 1000, c.align, c.prefix}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    const auto samples = TakeAll(allocator, 4);
    std::set<BYTE*> seen;
    for (size_t i = 0; i < samples.size(); ++i) {
      BYTE* data = nullptr;
      ASSERT_EQ(samples[i]->GetPointer(&data), S_OK);
      // The alignment holds for the data pointer, not for the start of the prefix in front of it.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % static_cast<std::uintptr_t>(c.align), 0u)
          << "align " << c.align << " prefix " << c.prefix;
      EXPECT_EQ(samples[i]->GetSize(), actual.cbBuffer);
      seen.insert(data);
      // Prefix and buffer are the sample's own: writing them all must neither fault nor touch a neighbour.
      for (LONG b = -c.prefix; b < actual.cbBuffer; ++b) data[b] = static_cast<BYTE>(i);
    }
    // A set drops duplicates, so the sizes agree only if no two samples share an address.
    EXPECT_EQ(seen.size(), samples.size());
    // This second pass has to wait until all the samples are filled: had two of them overlapped,
    // the later fill would have replaced the earlier index at one of the ends checked here.
    for (size_t i = 0; i < samples.size(); ++i) {
      BYTE* data = nullptr;
      samples[i]->GetPointer(&data);
      EXPECT_EQ(data[-c.prefix], static_cast<BYTE>(i));
      EXPECT_EQ(data[actual.cbBuffer - 1], static_cast<BYTE>(i));
    }
    ReleaseAll(samples);
    allocator->Decommit();
    allocator->Release();
  }
}

TEST(MemAllocator, RecommitKeepsTheBuffersUntilThePropertiesChange) {
  IMemAllocator* allocator = NewAllocator();
  ALLOCATOR_PROPERTIES request{1, 128, 1, 0}, actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  // The pool holds a single buffer, so the sample taken after the second Commit can be compared
  // with this one directly.
  IMediaSample* sample = TakeAll(allocator, 1)[0];
  BYTE* first = nullptr;
  sample->GetPointer(&first);
  first[0] = 0x42;
  sample->Release();
  allocator->Decommit();

  ASSERT_EQ(allocator->Commit(), S_OK);
  sample = TakeAll(allocator, 1)[0];
  BYTE* again = nullptr;
  sample->GetPointer(&again);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again[0], 0x42);
  sample->Release();
  allocator->Decommit();

  // Properties can change here because the allocator is decommitted and its sample is back. The
  // write to byte 99999 below then reaches the last byte of the larger buffer, far beyond the 128
  // bytes of the first one.
  request.cbBuffer = 100000;
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  sample = TakeAll(allocator, 1)[0];
  EXPECT_EQ(sample->GetSize(), 100000);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  data[99999] = 1;
  sample->Release();
  allocator->Decommit();
  allocator->Release();
}

TEST(MemAllocator, NegativeSizesAreRefusedByCommit) {
  for (const ALLOCATOR_PROPERTIES bad : {ALLOCATOR_PROPERTIES{-1, 100, 1, 0}, ALLOCATOR_PROPERTIES{2, 100, 1, -8},
                                         ALLOCATOR_PROPERTIES{2, -100, 1, 0}}) {
    IMemAllocator* allocator = NewAllocator();
    ALLOCATOR_PROPERTIES request = bad, actual{};
    // The result is left unchecked because the rule tested is that Commit fails, whatever
    // SetProperties answered.
    allocator->SetProperties(&request, &actual);
    EXPECT_TRUE(FAILED(allocator->Commit()));
    IMediaSample* sample = nullptr;
    // A failed Commit leaves the allocator uncommitted, so no sample is lent out and there is none
    // to release.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
    allocator->Release();
  }
}
