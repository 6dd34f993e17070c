#include "splitter/BaseDemuxer.h"

#include "splitter/DemuxerInterfaces.h"

CBaseDemuxer::CBaseDemuxer(const char* pName, CCriticalSection* pLock) : m_pLock(pLock), m_pName(pName) {}

CBaseDemuxer::~CBaseDemuxer() = default;

HRESULT CBaseDemuxer::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  static const IID* const order[] = {&IID_IKeyFrameInfo,     &IID_ITrackInfo,   &IID_IAMExtendedSeeking,
                                     &IID_IAMMediaContent,   &IID_IPropertyBag, &IID_IDSMResourceBag};
  for (const IID* iid : order) {
    if (riid != *iid) continue;
    if (iid == &IID_ITrackInfo && !ExposesTrackInfo()) return E_NOINTERFACE;
    *ppv = GetDemuxerInterface(riid);
    break;
  }
  if (*ppv == nullptr && riid == IID_IUnknown) *ppv = static_cast<IUnknown*>(this);
  if (*ppv == nullptr) return E_NOINTERFACE;
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

ULONG CBaseDemuxer::AddRef() { return m_cRef.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG CBaseDemuxer::Release() {
  const ULONG left = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT CBaseDemuxer::SetActiveStream(StreamType type, int pid) {
  if (type < video || type >= unknown) return E_INVALIDARG;
  m_activeStreams[type] = pid;
  return S_OK;
}

const CBaseDemuxer::CStreamList* CBaseDemuxer::GetStreams(StreamType type) {
  if (type < video || type >= unknown) return nullptr;
  return &m_streams[type];
}

const CBaseDemuxer::stream* CBaseDemuxer::FindStream(int pid) const {
  for (const CStreamList& list : m_streams)
    for (const stream& s : list)
      if (s.pid == pid) return &s;
  return nullptr;
}
