#pragma once
// What the demuxer tests share: one demuxer held by its non-delegating unknown, as the filter holds it, and
// its interfaces looked up the way a player looks them up.
#include <string>

#include "platform/base/Unicode.h"
#include "splitter/OrnFDemuxer.h"

class CDemuxerHolder {
 public:
  explicit CDemuxerHolder(IOrnFSettingsInternal* settings = nullptr) : d(new COrnFDemuxer(&lock, settings)) {
    d->GetNonDelegatingUnknown()->AddRef();
  }
  ~CDemuxerHolder() { d->GetNonDelegatingUnknown()->Release(); }
  CDemuxerHolder(const CDemuxerHolder&) = delete;
  CDemuxerHolder& operator=(const CDemuxerHolder&) = delete;
  HRESULT Open(const std::string& path) { return d->Open(Utf8ToUtf16(path).c_str()); }
  COrnFDemuxer* operator->() { return d; }

  CCriticalSection lock;
  COrnFDemuxer* d;
};

// The demuxer's interface of that IID, or null; the holder keeps the object alive.
template <class I>
I* Query(COrnFDemuxer* d, REFIID iid) {
  void* p = nullptr;
  if (d->GetNonDelegatingUnknown()->QueryInterface(iid, &p) != S_OK) return nullptr;
  static_cast<IUnknown*>(p)->Release();
  return static_cast<I*>(p);
}
