#pragma once
// CFramecatchFilter ("Ornvis Video Grabber"): the copying transform behind every picture source. It takes
// uncompressed RGB24 (or RGB32) frames of one size set beforehand, hands each one to its owner's
// GrabberFrameCallback on the streaming thread under its own lock, optionally replaces the picture by a
// digitally zoomed window of it, and passes it on to the preview.
//
// Its own lock (m_csFramecatch, the one GetLock hands out) is separate from the base's filter lock: a Stop
// holds the base lock while it waits for the streaming thread, which may be inside the callback.
#include <atomic>

#include "filters/framecatch/DigitalZoom.h"
#include "include/Framecatch.h"
#include "platform/dshow/base/TransformFilter.h"

class CFramecatchFilter : public CTransformFilter, public IFramecatch {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
  CFramecatchFilter(LPUNKNOWN pUnk, HRESULT* phr);
  ~CFramecatchFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CTransformFilter
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

  // IFramecatch
  void SetCallback(GrabberFrameCallback callback, void* context) override;
  void SetFlag(BOOL flag) override;
  void SetOutputSize(int width, int height) override;
  void SetInputSize(int width, int height) override;
  void GetInputSize(SIZE* size) override;
  double GetTime() override;
  CEvent* GetEvent() override;
  int GetFrameRate() override;
  CCriticalSection* GetLock() override;
  void EnableOutputCopy() override;
  void DisableOutputCopy() override;
  void SetRGB32(BOOL rgb32) override;
  void SetTimeOffset(int seconds) override;
  void Zoom(int x, int y, int interpolation, BOOL zoomIn) override;
  void Pan(int direction) override;

 private:
  // Video, the subtype and bit count of the 32-bit switch, uncompressed, with a whole format block.
  bool IsAcceptedType(const CMediaType* pmt) const;
  int BytesPerPixel() const { return m_bRGB32 ? 4 : 3; }
  int FrameBytes() const;
  ZoomFrameSource ZoomSource() const;
  // Output times: the input's with the time offset; the output has none when the input had none.
  void CopyTimes(IMediaSample* pIn, IMediaSample* pOut, REFERENCE_TIME* start, REFERENCE_TIME* stop);

  VIDEOINFOHEADER m_vihIn{};
  VIDEOINFOHEADER m_vihOut{};
  CEvent m_event{false, false};
  CMediaType m_mtInput;
  CCritSec m_csFramecatch;
  std::atomic<BYTE> m_bFlag{0};
  REFERENCE_TIME m_rtLastStart = 0;
  REFERENCE_TIME m_rtLastDuration = 0;
  GrabberFrameCallback m_pCallback = nullptr;
  void* m_pContext = nullptr;
  int m_nLastFps = 0;
  BYTE m_bNoOutputCopy = 0;
  std::atomic<BYTE> m_bRGB32{0};
  std::atomic<REFERENCE_TIME> m_rtTimeOffset{0};
  CDigitalZoom m_zoom;
};
