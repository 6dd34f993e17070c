/*
 * Feeds the library from an upstream reader: the byte-stream context made here calls Read and
 * Seek, which share one position and one lock. Connecting takes the reader, resets the position
 * and then has the splitter open the source, which can ask for the context. Breaking the
 * connection goes the other way, closing the source before the reader and context are released.
 * The optional source control is looked up at connection time, on the upstream pin first and then
 * on its filter.
 */
#include "splitter/OrnInputPin.h"

#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "platform/dshow/graph/GraphPins.h"
#include "splitter/OrnSplitter.h"

namespace {
constexpr int kReadSize = 131072;
// Allocated beyond the size told to the library, so the buffer has zeroed bytes behind its end.
constexpr int kPadding = 64;
constexpr int kUnseekableReadSize = 32768;
}  // namespace

COrnInputPin::COrnInputPin(COrnSplitter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBasePin("Orn Input Pin", pFilter, pLock, phr, u"Input", PINDIR_INPUT), m_pSplitter(pFilter) {}

COrnInputPin::~COrnInputPin() { ReleaseReader(); }

// The context goes before the reader, as its callbacks use the reader. The lock lets a running
// callback finish first, and the pointers are cleared so that a repeated call, as from
// BreakConnect and then the destructor, does nothing.
void COrnInputPin::ReleaseReader() {
  CAutoLock lock(&m_csRead);
  if (m_pAVIO != nullptr) {
    // The library may have replaced the buffer: free the one the context holds now.
    av_freep(&m_pAVIO->buffer);
    avio_context_free(&m_pAVIO);
  }
  if (m_pReader) m_pReader->Release();
  m_pReader = nullptr;
  if (m_pSourceControl) m_pSourceControl->Release();
  m_pSourceControl = nullptr;
}

// Only a probe: the reference is given back at once, and CompleteConnect asks again for the one it
// keeps.
HRESULT COrnInputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  IAsyncReader* reader = nullptr;
  if (FAILED(pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) || reader == nullptr) {
    return E_FAIL;
  }
  reader->Release();
  return S_OK;
}

HRESULT COrnInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = CBasePin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  ReleaseReader();
  if (FAILED(pReceivePin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&m_pReader))) ||
      m_pReader == nullptr) {
    m_pReader = nullptr;
    return E_FAIL;
  }
  m_llPosition = 0;
  m_bZeroFill = false;
  if (FAILED(pReceivePin->QueryInterface(IID_IStreamSourceControl, reinterpret_cast<void**>(&m_pSourceControl)))) {
    m_pSourceControl = nullptr;
  }
  if (CGraphRef<IBaseFilter> upstream = PinFilter(pReceivePin)) {
    CLSID clsid{};
    // Read clears the buffer before each request to this source, so bytes the source leaves
    // unwritten are zero and not left over from an earlier read.
    if (SUCCEEDED(upstream->GetClassID(&clsid)) && clsid == CLSID_AsyncUrlReader) m_bZeroFill = true;
    if (m_pSourceControl == nullptr &&
        FAILED(upstream->QueryInterface(IID_IStreamSourceControl, reinterpret_cast<void**>(&m_pSourceControl)))) {
      m_pSourceControl = nullptr;
    }
  }
  // A source that cannot be opened makes the connection itself fail.
  return m_pSplitter->OpenFromInputPin();
}

HRESULT COrnInputPin::BreakConnect() {
  CBasePin::BreakConnect();
  // The source is closed while the context and reader still exist, since the demuxer may hold the
  // context until then.
  m_pSplitter->CloseSource();
  ReleaseReader();
  return S_OK;
}

HRESULT COrnInputPin::GetAVIOContext(AVIOContext** ppContext) {
  if (m_pReader == nullptr) return E_UNEXPECTED;
  if (ppContext == nullptr) return E_POINTER;
  CAutoLock lock(&m_csRead);
  if (m_pAVIO == nullptr) {
    LONGLONG total = 0, available = 0;
    // Asked before the context exists: a reader without a length gives a context that never seeks.
    const bool seekable = SUCCEEDED(m_pReader->Length(&total, &available)) && total != 0;
    auto* buffer = static_cast<unsigned char*>(av_mallocz(kReadSize + kPadding));
    if (buffer == nullptr) return E_OUTOFMEMORY;
    // The context keeps this pin as its opaque pointer, so it must not outlive the pin. Without a
    // length it gets no seek callback and a smaller buffer.
    m_pAVIO = avio_alloc_context(buffer, seekable ? kReadSize : kUnseekableReadSize, 0, this, Read, nullptr,
                                 seekable ? Seek : nullptr);
    if (m_pAVIO == nullptr) {
      av_free(buffer);
      return E_OUTOFMEMORY;
    }
    if (!seekable) m_pAVIO->seekable = 0;
  }
  *ppContext = m_pAVIO;
  return S_OK;
}

int COrnInputPin::Read(void* opaque, std::uint8_t* buf, int size) {
  auto* pin = static_cast<COrnInputPin*>(opaque);
  CAutoLock lock(&pin->m_csRead);
  if (pin->m_pReader == nullptr || size <= 0) return AVERROR(EIO);
  if (pin->m_bZeroFill) std::memset(buf, 0, static_cast<std::size_t>(size));
  const HRESULT hr = pin->m_pReader->SyncRead(pin->m_llPosition, size, buf);
  if (FAILED(hr)) return AVERROR(EIO);
  std::int64_t n = size;
  // A short read does not say how many bytes came, so the count is worked out from what is
  // available. At position 1000 with 500 bytes wanted and 1200 available, n is 200.
  if (hr == S_FALSE) {
    LONGLONG total = 0, available = 0;
    if (SUCCEEDED(pin->m_pReader->Length(&total, &available)) && available >= pin->m_llPosition &&
        available <= pin->m_llPosition + size) {
      n = available - pin->m_llPosition;
    } else {
      // The length did not settle it: the bytes are read again one at a time until one fails, and
      // those that succeeded are the count.
      n = 0;
      while (n < size && pin->m_pReader->SyncRead(pin->m_llPosition + n, 1, buf + n) == S_OK) ++n;
    }
  }
  pin->m_llPosition += n;
  // The library reads 0 as "try again": the end of the stream has its own code.
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

std::int64_t COrnInputPin::Seek(void* opaque, std::int64_t offset, int whence) {
  auto* pin = static_cast<COrnInputPin*>(opaque);
  CAutoLock lock(&pin->m_csRead);
  LONGLONG total = 0, available = 0;
  // With no length known both values are 0, so only a seek to position 0 gets through the checks
  // below.
  if (pin->m_pReader == nullptr || FAILED(pin->m_pReader->Length(&total, &available))) total = available = 0;
  // A question about the size, not a move: the position stays.
  if (whence == AVSEEK_SIZE) return total;
  std::int64_t target;
  // The force flag is a hint combined with the origin and must be masked off before the
  // comparison. With a total of 1000, SEEK_END and -100 give 900.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = pin->m_llPosition + offset; break;
    case SEEK_END: target = total + offset; break;
    default: return -1;
  }
  if (target < 0) target = 0;
  // The library records the offset it asked for, not the answer: a clamped position would make every later
  // read come from the wrong place. A target past what is available is refused.
  if (target > available) return AVERROR(EINVAL);
  pin->m_llPosition = target;
  return target;
}

HRESULT COrnInputPin::GetSourceDuration(REFERENCE_TIME* pDuration) {
  return m_pSourceControl ? m_pSourceControl->GetSourceDuration(pDuration) : E_NOTIMPL;
}

HRESULT COrnInputPin::SeekSource(REFERENCE_TIME rtPosition) {
  return m_pSourceControl ? m_pSourceControl->SeekSource(rtPosition) : E_NOTIMPL;
}
