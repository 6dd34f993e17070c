/*
 * Turns a file name or address into an open demuxer, leaving reading and delivery to the base
 * splitter. Load runs its checks, closes the previous source, stores the name and hands
 * OpenDemuxer a callback that does the actual opening. GetCurFile gives the stored name back, and
 * AbortOperation can interrupt the opening from another thread.
 */
#include "splitter/OrnSplitterSource.h"

#include <strings.h>

#include <cstring>

#include "platform/base/Unicode.h"
#include "platform/com/TaskMemory.h"
#include "splitter/OrnFDemuxer.h"
#include "splitter/OrnInputPin.h"

CUnknown* COrnSplitterSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  auto* p = new (std::nothrow) COrnSplitterSource(pUnk, phr);
  if (p == nullptr && phr) *phr = E_OUTOFMEMORY;
  return p;
}

COrnSplitterSource::COrnSplitterSource(LPUNKNOWN pUnk, HRESULT* phr) : COrnSplitter(pUnk, phr) {
  // The pointer must be null afterwards: the base tests it to choose between the upstream reader
  // and the demuxer when seeking or asking the duration.
  delete m_pInputPin;
  m_pInputPin = nullptr;
  m_clsid = CLSID_OrnSplitterSource;
}

HRESULT COrnSplitterSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  if (riid == IID_IAMOpenProgress) return GetInterface(static_cast<IAMOpenProgress*>(this), ppv);
  return COrnSplitter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT COrnSplitterSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
  if (pszFileName == nullptr) return E_POINTER;
  CAutoLock lock(&m_csFilter);
  // These checks come before CloseSource, so a Load refused here leaves the current source open.
  if (m_State != State_Stopped) return E_UNEXPECTED;
  if (IsHostBlacklisted()) return E_FAIL;
  CloseSource();
  m_strFileName = pszFileName;
  const std::string path = Utf16ToUtf8(m_strFileName);
  const std::size_t dot = path.find_last_of('.');
  if (dot != std::string::npos) {
    const std::string ext = path.substr(dot);
    // Compared without regard to case. The name is already stored, so GetCurFile returns it even
    // after this refusal.
    if (strcasecmp(ext.c_str(), ".bdmv") == 0 || strcasecmp(ext.c_str(), ".mpls") == 0) return E_NOTIMPL;
  }
  return OpenDemuxer([&](COrnFDemuxer* demux) { return demux->Open(pszFileName); });
}

HRESULT COrnSplitterSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE*) {
  if (ppszFileName == nullptr) return E_POINTER;
  // Counts the terminator: 10 characters need 22 bytes with a two-byte WCHAR, and an empty name
  // still yields a valid empty string. The caller frees it with CoTaskMemFree.
  const std::size_t bytes = (m_strFileName.size() + 1) * sizeof(WCHAR);
  *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (*ppszFileName == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*ppszFileName, m_strFileName.c_str(), bytes);
  return S_OK;
}

HRESULT COrnSplitterSource::AbortOperation() { return AbortDemuxer(1, 0); }
