#pragma once
// CWindowlessRenderer (CLSID_VideoMixingRenderer9): the video renderer of the previews, in windowless mode.
//
// It takes uncompressed video (RGB32 and RGB24 either way up, and the YUV layouts the colour space converter
// reads), presents each sample at its time on the graph's clock (CBaseRenderer), and composes the picture
// to show with CVmrComposer: the source rectangle into the destination rectangle, stretched or letterboxed,
// with the banner on it. The newest composed picture is kept; when a clipping window is set, the renderer
// asks the UI thread to paint it there (one request in flight at a time; a paint always takes the newest
// picture). No streaming thread ever draws.
//
// Without a clipping window it works offscreen: pictures are composed and kept, and GetCurrentImage reads
// the newest one. A pause shows its first sample at once, as a still picture.
//
// Windowless control and mixer bitmap calls need windowless mode (VFW_E_WRONG_STATE before it);
// SetRenderingMode is refused once the input is connected. Sizes above 16384 are refused.
#include <functional>
#include <memory>
#include <mutex>

#include "platform/dshow/base/BaseRenderer.h"
#include "platform/dshow/core/SwsFrameConverter.h"
#include "platform/dshow/filters/PicturePool.h"
#include "platform/dshow/filters/VmrComposer.h"
#include "platform/dshow/filters/VmrInterfaces.h"

class CWindowlessRenderer : public CBaseRenderer,
                            public IVMRFilterConfig9,
                            public IVMRWindowlessControl9,
                            public IVMRMixerBitmap9 {
 public:
  // The class table's creator; refuses aggregation.
  static HRESULT Create(IUnknown* pUnkOuter, REFIID riid, void** ppv);
  ~CWindowlessRenderer() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CBaseRenderer
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  void BreakConnect() override;
  HRESULT DoRenderSample(IMediaSample* pSample) override;
  void OnReceiveFirstSample(IMediaSample* pSample) override;

  // IVMRFilterConfig9
  HRESULT SetImageCompositor(IVMRImageCompositor9* lpVMRImgCompositor) override;
  HRESULT SetNumberOfStreams(DWORD dwMaxStreams) override;
  HRESULT GetNumberOfStreams(DWORD* pdwMaxStreams) override;
  HRESULT SetRenderingPrefs(DWORD dwRenderFlags) override;
  HRESULT GetRenderingPrefs(DWORD* pdwRenderFlags) override;
  HRESULT SetRenderingMode(DWORD Mode) override;
  HRESULT GetRenderingMode(DWORD* pMode) override;

  // IVMRWindowlessControl9
  HRESULT GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) override;
  HRESULT GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) override;
  HRESULT GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) override;
  HRESULT SetVideoPosition(const RECT* lpSRCRect, const RECT* lpDSTRect) override;
  HRESULT GetVideoPosition(RECT* lpSRCRect, RECT* lpDSTRect) override;
  HRESULT GetAspectRatioMode(DWORD* lpAspectRatioMode) override;
  HRESULT SetAspectRatioMode(DWORD AspectRatioMode) override;
  // A live window of this process, or NULL to work offscreen.
  HRESULT SetVideoClippingWindow(HWND hwnd) override;
  // Paints the newest picture into hwnd (the clipping window when NULL): at once on the UI thread, else
  // through it. VFW_E_BUFFER_NOTSET while nothing has been presented.
  HRESULT RepaintVideo(HWND hwnd, HDC hdc) override;
  HRESULT DisplayModeChanged() override;
  // The newest composed picture as a packed bitmap (BITMAPINFOHEADER, then 32-bit rows bottom row first),
  // in task memory the caller frees. VFW_E_BUFFER_NOTSET while nothing has been presented.
  HRESULT GetCurrentImage(BYTE** lpDib) override;
  HRESULT SetBorderColor(COLORREF Clr) override;
  HRESULT GetBorderColor(COLORREF* lpClr) override;

  // IVMRMixerBitmap9
  HRESULT SetAlphaBitmap(const VMR9AlphaBitmap* pBmpParms) override;
  HRESULT UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* pBmpParms) override;
  HRESULT GetAlphaBitmapParameters(VMR9AlphaBitmap* pBmpParms) override;

  // For tests: called on the streaming thread after each sample was presented, with its start time and
  // the stream time then (VFW_E_NO_CLOCK's absence: -1 without a clock).
  using PresentHook = std::function<void(REFERENCE_TIME sampleStart, REFERENCE_TIME streamTime)>;
  void SetPresentHook(PresentHook hook);

 private:
  struct PaintMailbox;

  CWindowlessRenderer(HRESULT* phr);

  // The newest frame, the picture composed from it, the one being converted, and one a paint still holds.
  static constexpr std::size_t kPicturesKept = 4;

  // Converts the sample into the newest frame, composes and asks for a paint.
  HRESULT Present(IMediaSample* pSample);
  // Composes the newest frame again (placement or banner changed) and asks for a paint.
  void Recompose();
  // Under m_lock: composes and hands the picture to the mailbox; the mailbox then posts outside the lock.
  bool ComposeLocked();
  void RequestPaint();
  HRESULT TakeBanner(const VMR9AlphaBitmap& parms, bool keepBitmap);
  bool WindowlessLocked() const { return m_mode == VMR9Mode_Windowless; }

  CSwsFrameConverter m_sampleConverter;  // the streaming thread's
  // Frames and composed pictures, recycled once nobody holds them; thread-safe on its own.
  CPicturePool m_pictures{kPicturesKept};

  std::mutex m_lock;  // everything below; never held while waiting for the UI thread
  DWORD m_mode = VMR9Mode_Windowed;
  DWORD m_renderPrefs = 0;
  VideoFrameLayout m_layout;    // of the connection, or of the newest sample's own type
  bool m_bHaveLayout = false;
  // The newest frame at its own size, BGRX top row first; null before the first. Never changed once set
  // here: when it is shown as it is, it is the composed picture too.
  std::shared_ptr<const VideoPicture> m_frame;
  VmrPlacement m_placement;
  std::unique_ptr<VmrBanner> m_banner;
  VMR9AlphaBitmap m_bannerParms{};  // as last given, for GetAlphaBitmapParameters
  CVmrComposer m_composer;
  std::shared_ptr<const VideoPicture> m_composed;
  PresentHook m_presentHook;

  std::shared_ptr<PaintMailbox> m_mailbox;  // shared with paint requests queued on the UI thread
};
