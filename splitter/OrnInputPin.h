#pragma once
// COrnInputPin: the splitter's input pin over an upstream reader (IAsyncReader). It turns the reader into the
// library's byte-stream context: the library pulls bytes through the read callback and repositions through
// the seek callback, both served by synchronous reads. Completing the connection opens the source; breaking
// it closes the source. Duration and seek requests go to the upstream when it offers IStreamSourceControl.
#include <cstdint>

#include "platform/dshow/base/BasePin.h"
#include "platform/dshow/core/ReaderInterfaces.h"
#include "splitter/SplitterInterfaces.h"

extern "C" {
#include <libavformat/avio.h>
}

class COrnSplitter;

class COrnInputPin : public CBasePin, public IStreamSourceControl {
 public:
  COrnInputPin(COrnSplitter* pFilter, CCritSec* pLock, HRESULT* phr);
  ~COrnInputPin() override;

  DECLARE_IUNKNOWN

  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override { return S_OK; }
  HRESULT Run(REFERENCE_TIME) override { return S_OK; }
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT BeginFlush() override { return E_UNEXPECTED; }
  HRESULT EndFlush() override { return E_UNEXPECTED; }
  HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }

  // The same context on every call, made on the first.
  HRESULT GetAVIOContext(AVIOContext** ppContext);

  // IStreamSourceControl, forwarded to the upstream; E_NOTIMPL without one.
  HRESULT GetSourceDuration(REFERENCE_TIME* pDuration) override;
  HRESULT SeekSource(REFERENCE_TIME rtPosition) override;

  // The library's callbacks (public for their tests).
  static int Read(void* opaque, std::uint8_t* buf, int size);
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

 private:
  void ReleaseReader();

  COrnSplitter* m_pSplitter;
  CCritSec m_csRead;  // serialises the callbacks and m_llPosition
  std::int64_t m_llPosition = 0;
  IAsyncReader* m_pReader = nullptr;
  AVIOContext* m_pAVIO = nullptr;
  IStreamSourceControl* m_pSourceControl = nullptr;
  bool m_bZeroFill = false;
};
