#pragma once
// CMemAllocator: the allocator with real buffers, the one input pins offer and output pins fall back on.
// All samples share one block of memory. Each sample's buffer starts on a multiple of the alignment, and
// the prefix bytes before it belong to the sample too (a filter may write a header there). Decommit keeps
// the memory for the next Commit; it goes when the properties change or the allocator is destroyed.
#include "platform/dshow/core/BaseAllocator.h"

inline constexpr CLSID CLSID_MemoryAllocator = MakeGuid("1E651CC0-B199-11D0-8212-00C04FC32C45");

class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(const char* pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CMemAllocator() override;

  // The creation function of the class table: a new allocator aggregated by pUnk (or not), with no
  // reference taken yet. NULL and *phr E_OUTOFMEMORY when memory runs out.
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

  // Also VFW_E_BADALIGN for an alignment of 0 or below, or one whose mask (alignment - 1) meets the
  // allocation granularity: 1 to 65,536 pass, 65,537 does not. The size granted is rounded up so that
  // size plus prefix is a multiple of the alignment. A negative count, size or prefix is refused by Commit
  // (E_OUTOFMEMORY).
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

 protected:
  // Keeps the memory and the samples for the next Commit.
  void Free() override;
  HRESULT Alloc() override;
  // Deletes every sample and the memory; all samples must be on the free list.
  void ReallyFree();

  BYTE* m_pBuffer = nullptr;  // the one block behind every sample
};
