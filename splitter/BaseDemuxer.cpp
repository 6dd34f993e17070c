/*
 * Supplies the shared part of every demuxer: interface lookup, the active pid per stream type and
 * searches in the stream lists. Derived classes fill the lists and hand out their interfaces
 * through GetDemuxerInterface.
 */
#include "splitter/BaseDemuxer.h"

#include "splitter/DemuxerInterfaces.h"

CBaseDemuxer::CBaseDemuxer(const char* pName, CCriticalSection* pLock) : CUnknown(pName, nullptr), m_pLock(pLock) {}

CBaseDemuxer::~CBaseDemuxer() = default;

HRESULT CBaseDemuxer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  static const IID* const order[] = {&IID_IKeyFrameInfo,     &IID_ITrackInfo,   &IID_IAMExtendedSeeking,
                                     &IID_IAMMediaContent,   &IID_IPropertyBag, &IID_IDSMResourceBag};
  for (const IID* iid : order) {
    if (riid != *iid) continue;
    if (iid == &IID_ITrackInfo && !ExposesTrackInfo()) return E_NOINTERFACE;
    // The void pointer is cast without adjustment, so GetDemuxerInterface must return the address
    // of the interface itself, not of the whole demuxer object.
    if (void* itf = GetDemuxerInterface(riid)) return GetInterface(static_cast<IUnknown*>(itf), ppv);
    return E_NOINTERFACE;
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseDemuxer::SetActiveStream(StreamType type, int pid) {
  // The value unknown doubles as the array size, so this test keeps the index in bounds. The pid
  // is stored without a lookup in the lists.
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
