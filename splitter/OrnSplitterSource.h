#pragma once
// COrnSplitterSource: the splitter as a source filter. It has no input pin and opens the path or network
// address that IFileSourceFilter::Load names; IAMOpenProgress breaks off an open or read that hangs.
#include "splitter/OrnSplitter.h"

class COrnSplitterSource : public COrnSplitter, public IFileSourceFilter, public IAMOpenProgress {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
  COrnSplitterSource(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
  HRESULT QueryProgress(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT AbortOperation() override;
};
