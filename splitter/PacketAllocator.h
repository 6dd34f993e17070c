#pragma once
// CPacketAllocator: the output pins' own allocator. Its samples carry demuxed packets (CMediaPacketSample)
// and own no memory, so a client is never made to wait for one: when the free list is empty GetBuffer makes
// another sample. Samples live until the next Alloc or the allocator's end; Free keeps them.
#include "platform/dshow/core/BaseAllocator.h"
#include "splitter/SplitterInterfaces.h"

class CPacketAllocator : public CBaseAllocator, public IOrnDynamicAllocator {
 public:
  CPacketAllocator(LPUNKNOWN pUnk, HRESULT* phr);
  ~CPacketAllocator() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Checks the alignment as the platform does, rounds the size so that size + prefix is a multiple of it.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
  HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                    DWORD dwFlags) override;

  BOOL IsDynamicAllocator() override { return TRUE; }

 protected:
  HRESULT Alloc() override;
  void Free() override {}

 private:
  void DeleteFreeSamples();
};
