#pragma once
// What the demuxer tests share: one demuxer held by its non-delegating unknown, as the filter holds it, its
// interfaces looked up the way a player looks them up, and a settings record outside any filter.
#include <string>
#include <vector>

#include "platform/base/Unicode.h"
#include "splitter/OrnFDemuxer.h"
#include "splitter/SplitterSettings.h"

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

// A filter that is nothing but the settings' owner: the settings are kept in memory, and each change is told
// to the demuxer given, if any.
class CSettingsOwnerStandIn : public IUnknown, public ISplitterSettingsOwner {
 public:
  explicit CSettingsOwnerStandIn(CBaseDemuxer* demuxer = nullptr, const std::vector<std::string>& formats = {})
      : m_demuxer(demuxer), settings(this, formats) {
    settings.SetMemorySettings(TRUE);
  }
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  IUnknown* GetOwner() override { return this; }
  CDemuxerRef GetDemuxer() override { return CDemuxerRef(m_demuxer); }
  void RecomputeQueueLimits() override {}
  AM_MEDIA_TYPE* GetOutputPinMediaType(int) override { return nullptr; }
  IFilterGraph* GetFilterGraph() override { return nullptr; }
  std::vector<GraphFilterInfo> GetGraphFilters() override { return {}; }

 private:
  CBaseDemuxer* m_demuxer;

 public:
  CSplitterSettings settings;
};
