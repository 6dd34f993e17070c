/*
 * Converts incoming video samples to 32-bit pictures, composes them with the placement and banner,
 * and has the UI thread draw them. Present stores the newest frame, ComposeLocked publishes the
 * finished picture to the mailbox, and RequestPaint posts a task that draws whatever the mailbox
 * holds when it runs. Calls that change the video's position, aspect mode, border or banner do so
 * under m_lock and then recompose the stored frame, so they take effect without a new sample.
 * Where both locks are held, m_lock is taken first and the mailbox lock second; neither is held
 * while painting.
 */
#include "platform/dshow/filters/WindowlessRenderer.h"

#include <cmath>
#include <cstring>

#include "platform/base/UiThread.h"
#include "platform/com/ClassTable.h"
#include "platform/com/TaskMemory.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/DeviceContext.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/ui/WindowMessages.h"

namespace {

// The lambda runs during static initialization, which is what makes the class known under its id;
// the bool only gives it a place to run.
const bool kRegistered = [] {
  RegisterBuiltinClass(CLSID_VideoMixingRenderer9, &CWindowlessRenderer::Create);
  return true;
}();

// Larger frames or destinations are refused: a bogus size must not allocate gigabytes.
constexpr LONG kMaxSide = 16384;

bool ValidSource(const RECT& r) { return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top; }

// Unlike a source, a destination may be empty (the frame's own size is used) or start at negative
// coordinates. The subtraction is done in 64 bits because -2000000000 to 2000000000 would overflow
// a LONG.
bool ValidDest(const RECT& r) {
  return r.right >= r.left && r.bottom >= r.top && std::int64_t{r.right} - r.left <= kMaxSide &&
         std::int64_t{r.bottom} - r.top <= kMaxSide;
}

// Infinities and NaN are refused here, before LayBanner turns the edges into pixel numbers. Edges
// outside 0..1 are accepted; LayBanner clips the banner to the picture.
bool ValidNormalized(const VMR9NormalizedRect& r) {
  for (float v : {r.left, r.top, r.right, r.bottom})
    if (!std::isfinite(v)) return false;
  return r.left < r.right && r.top < r.bottom;
}

}  // namespace

// The one paint request in flight and the picture it will show. Paint tasks queued on the UI thread hold
// it, so a renderer released meanwhile leaves them nothing worse than a picture to paint or to drop.
struct CWindowlessRenderer::PaintMailbox {
  // Guards all the fields below, which the streaming thread, the UI thread and callers of the
  // interfaces share.
  std::mutex lock;
  HWND hwnd = nullptr;
  std::shared_ptr<const VideoPicture> picture;
  POINT at{};
  // True from the moment a paint is requested until Deliver starts, so no second task is queued
  // meanwhile.
  bool posted = false;

  static void Deliver(const std::shared_ptr<PaintMailbox>& box) {
    HWND hwnd = nullptr;
    std::shared_ptr<const VideoPicture> picture;
    POINT at{};
    {
      std::lock_guard guard(box->lock);
      // Cleared before painting, not after: a picture that arrives while the painter is running
      // then posts a task of its own instead of being missed.
      box->posted = false;
      hwnd = box->hwnd;
      picture = box->picture;
      at = box->at;
    }
    // Painted without the lock, so a slow painter does not hold up the streaming thread in
    // ComposeLocked. The local shared pointer keeps the pixels alive even if the mailbox gets a
    // newer picture.
    if (hwnd != nullptr && picture) PaintVideoPicture(hwnd, *picture, at);
  }
};

CWindowlessRenderer::CWindowlessRenderer(HRESULT* phr)
    : CBaseRenderer("Video Mixing Renderer 9", nullptr, CLSID_VideoMixingRenderer9, phr, u"VMR Input0"),
      m_mailbox(std::make_shared<PaintMailbox>()) {}

CWindowlessRenderer::~CWindowlessRenderer() {
  // A paint task still queued on the UI thread finds no window: the picture of a renderer that is gone
  // must not come back over whatever the window shows next (an emptied preview).
  std::lock_guard guard(m_mailbox->lock);
  m_mailbox->hwnd = nullptr;
  m_mailbox->picture.reset();
}

// Creates the object and hands it out through the interface query, so that the caller's pointer
// carries the first reference. On failure *ppv has been set to null beforehand.
HRESULT CWindowlessRenderer::Create(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  auto* renderer = new CWindowlessRenderer(&hr);
  if (SUCCEEDED(hr)) hr = renderer->NonDelegatingQueryInterface(riid, ppv);
  if (FAILED(hr)) delete renderer;  // never referenced
  return hr;
}

HRESULT CWindowlessRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // Each cast yields the address of that interface's own base within the object, which is what the
  // caller must receive. Other ids go to the base class.
  if (riid == IID_IVMRFilterConfig9) return GetInterface(static_cast<IVMRFilterConfig9*>(this), ppv);
  if (riid == IID_IVMRWindowlessControl9) return GetInterface(static_cast<IVMRWindowlessControl9*>(this), ppv);
  if (riid == IID_IVMRMixerBitmap9) return GetInterface(static_cast<IVMRMixerBitmap9*>(this), ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// --- Input ---

HRESULT CWindowlessRenderer::CheckMediaType(const CMediaType* pmt) {
  VideoFrameLayout layout;
  if (pmt == nullptr || *pmt->Type() != MEDIATYPE_Video || !VideoFrameLayoutFromType(*pmt, &layout)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The limit is inclusive: a frame of 16384 x 16384 passes and takes 1 GiB at four bytes a pixel.
  return layout.width <= kMaxSide && layout.height <= kMaxSide ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CWindowlessRenderer::SetMediaType(const CMediaType* pmt) {
  VideoFrameLayout layout;
  if (!VideoFrameLayoutFromType(*pmt, &layout)) return VFW_E_TYPE_NOT_ACCEPTED;
  std::lock_guard guard(m_lock);
  // The source rectangle is in pixels of the old frame, so it is dropped when the size changes.
  // Reconnecting at the same size keeps it.
  if (layout.width != m_layout.width || layout.height != m_layout.height) m_placement.source = RECT{};
  m_layout = layout;
  m_bHaveLayout = true;
  return S_OK;
}

void CWindowlessRenderer::BreakConnect() {
  // The newest picture stays: a stopped or rebuilt preview still repaints what it showed last.
  std::lock_guard guard(m_lock);
  // Only the flag is cleared. m_layout keeps its values, which SetMediaType compares with the next
  // connection's size.
  m_bHaveLayout = false;
}

HRESULT CWindowlessRenderer::DoRenderSample(IMediaSample* pSample) {
  if (FAILED(Present(pSample))) return S_OK;  // a frame that cannot be shown is dropped, the stream goes on
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  // -1 tells the hook that the sample has no time stamp; a missing stream time is marked the same
  // way below.
  if (FAILED(pSample->GetTime(&start, &stop))) start = -1;
  REFERENCE_TIME now = 0;
  if (FAILED(StreamTime(now))) now = -1;
  PresentHook hook;
  {
    std::lock_guard guard(m_lock);
    // The hook is copied so that it runs without m_lock and may call back into the renderer.
    hook = m_presentHook;
  }
  if (hook) hook(start, now);
  return S_OK;
}

// Shows the sample as DoRenderSample does, but without calling the present hook. A failure is
// ignored and the earlier picture stays.
void CWindowlessRenderer::OnReceiveFirstSample(IMediaSample* pSample) { Present(pSample); }

HRESULT CWindowlessRenderer::Present(IMediaSample* pSample) {
  AM_MEDIA_TYPE* changed = nullptr;
  if (pSample->GetMediaType(&changed) == S_OK && changed != nullptr) {
    // The upstream filter changed the format in the stream (the base pin has checked it).
    VideoFrameLayout layout;
    if (VideoFrameLayoutFromType(*changed, &layout)) {
      std::lock_guard guard(m_lock);
      m_layout = layout;
      m_bHaveLayout = true;
    }
    // The type returned by GetMediaType belongs to the caller, so it is freed whether or not its
    // layout could be read.
    DeleteMediaType(changed);
  }
  VideoFrameLayout layout;
  {
    std::lock_guard guard(m_lock);
    if (!m_bHaveLayout) return VFW_E_NOT_CONNECTED;
    // A copy, so the whole conversion works with one layout although it runs without the lock.
    layout = m_layout;
  }
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data))) return E_POINTER;
  // A negative length is passed on as zero below; cast directly to size_t it would become a huge
  // size.
  const LONG length = pSample->GetActualDataLength();
  const std::shared_ptr<VideoPicture> frame = m_pictures.Take(layout.width, layout.height);
  // Converting outside the lock keeps the UI thread's calls quick; a short sample fails here. The 32-bit
  // output has 0xFF in every fourth byte, so the frame can be shown as it is.
  if (!m_sampleConverter.Convert(data, length > 0 ? static_cast<std::size_t>(length) : 0, layout, frame->bgrx.data(),
                                 frame->bgrx.size(), BgrxLayout(layout.width, layout.height))) {
    return E_FAIL;
  }
  {
    std::lock_guard guard(m_lock);
    // m_frame is replaced only once conversion has succeeded, so a bad sample leaves the last
    // frame current. If composing fails, the mailbox still holds the previous picture and that one
    // is painted again.
    m_frame = frame;
    ComposeLocked();
  }
  RequestPaint();
  return S_OK;
}

// --- Composition and painting ---

bool CWindowlessRenderer::ComposeLocked() {
  // Needs m_lock held and m_frame set. Present has just stored a frame, and Recompose returns
  // early without one.
  std::shared_ptr<const VideoPicture> picture;
  if (ShowsFrameAsItIs(*m_frame, m_placement, m_banner.get())) {
    picture = m_frame;  // composing would only copy it
  } else {
    const SIZE size = ComposedSize(*m_frame, m_placement);
    const std::shared_ptr<VideoPicture> composed = m_pictures.Take(size.cx, size.cy);
    // Returning before anything is published leaves m_composed and the mailbox with the last good
    // picture.
    if (!m_composer.Compose(*m_frame, m_placement, m_banner.get(), composed.get())) return false;
    picture = composed;
  }
  // m_composed serves RepaintVideo and GetCurrentImage, the mailbox serves the posted paint. Both
  // share the same pixels, so a published picture must not be written to again.
  m_composed = picture;
  std::lock_guard guard(m_mailbox->lock);
  m_mailbox->picture = std::move(picture);
  // Set under the same lock as the picture, so Deliver cannot pair a new picture with an old
  // position.
  m_mailbox->at = POINT{m_placement.dest.left, m_placement.dest.top};
  return true;
}

void CWindowlessRenderer::Recompose() {
  {
    std::lock_guard guard(m_lock);
    // Before the first frame there is nothing to draw; the changed settings are picked up when
    // Present composes.
    if (!m_frame) return;
    ComposeLocked();
  }
  RequestPaint();
}

void CWindowlessRenderer::RequestPaint() {
  // The task holds this pointer and not the renderer, so it can still run after the renderer has
  // been deleted.
  const std::shared_ptr<PaintMailbox> box = m_mailbox;
  {
    std::lock_guard guard(box->lock);
    // Requests collapse into one: if three frames arrive before the UI thread gets to run, a
    // single task paints the third.
    if (box->hwnd == nullptr || !box->picture || box->posted) return;
    // Set before posting. If it were set afterwards, Deliver could run in between and clear it
    // first; the flag would then stay true and block every later paint.
    box->posted = true;
  }
  if (!PostToUiThread([box] { PaintMailbox::Deliver(box); })) {
    std::lock_guard guard(box->lock);
    box->posted = false;  // no UI thread: the picture stays for RepaintVideo and GetCurrentImage
  }
}

// DoRenderSample calls a copy of the hook, so the old one may still be running, or about to run,
// when this returns.
void CWindowlessRenderer::SetPresentHook(PresentHook hook) {
  std::lock_guard guard(m_lock);
  m_presentHook = std::move(hook);
}

// --- IVMRFilterConfig9 ---

HRESULT CWindowlessRenderer::SetImageCompositor(IVMRImageCompositor9*) { return E_NOTIMPL; }
HRESULT CWindowlessRenderer::SetNumberOfStreams(DWORD) { return E_NOTIMPL; }

HRESULT CWindowlessRenderer::GetNumberOfStreams(DWORD* pdwMaxStreams) {
  if (pdwMaxStreams == nullptr) return E_POINTER;
  *pdwMaxStreams = 1;
  return S_OK;
}

HRESULT CWindowlessRenderer::SetRenderingPrefs(DWORD dwRenderFlags) {
  std::lock_guard guard(m_lock);
  m_renderPrefs = dwRenderFlags;
  return S_OK;
}

HRESULT CWindowlessRenderer::GetRenderingPrefs(DWORD* pdwRenderFlags) {
  if (pdwRenderFlags == nullptr) return E_POINTER;
  std::lock_guard guard(m_lock);
  *pdwRenderFlags = m_renderPrefs;
  return S_OK;
}

HRESULT CWindowlessRenderer::SetRenderingMode(DWORD Mode) {
  if (Mode == VMR9Mode_Renderless) return E_NOTIMPL;  // no custom presenters here
  // Compared as a whole value, so a combination of modes such as 0x3 is refused.
  if (Mode != VMR9Mode_Windowed && Mode != VMR9Mode_Windowless) return E_INVALIDARG;
  // The mode has to be chosen before the input pin is connected.
  if (InputPin()->IsConnected()) return VFW_E_WRONG_STATE;
  std::lock_guard guard(m_lock);
  m_mode = Mode;
  return S_OK;
}

HRESULT CWindowlessRenderer::GetRenderingMode(DWORD* pMode) {
  if (pMode == nullptr) return E_POINTER;
  std::lock_guard guard(m_lock);
  *pMode = m_mode;
  return S_OK;
}

// --- IVMRWindowlessControl9 ---

HRESULT CWindowlessRenderer::GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) {
  // Only the size pointers are required. The aspect pointers are optional, and the two ideal-size
  // methods below pass null for them.
  if (lpWidth == nullptr || lpHeight == nullptr) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (!WindowlessLocked()) return VFW_E_WRONG_STATE;
  if (!m_bHaveLayout) return VFW_E_NOT_CONNECTED;
  *lpWidth = m_layout.width;
  *lpHeight = m_layout.height;
  // Square pixels: the picture's shape is its size.
  if (lpARWidth != nullptr) *lpARWidth = m_layout.width;
  if (lpARHeight != nullptr) *lpARHeight = m_layout.height;
  return S_OK;
}

HRESULT CWindowlessRenderer::GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) {
  return GetNativeVideoSize(lpWidth, lpHeight, nullptr, nullptr);
}

HRESULT CWindowlessRenderer::GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) {
  return GetNativeVideoSize(lpWidth, lpHeight, nullptr, nullptr);
}

HRESULT CWindowlessRenderer::SetVideoPosition(const RECT* lpSRCRect, const RECT* lpDSTRect) {
  if (lpSRCRect == nullptr && lpDSTRect == nullptr) return E_POINTER;
  {
    std::lock_guard guard(m_lock);
    if (!WindowlessLocked()) return VFW_E_WRONG_STATE;
    // All checks come before the first assignment, so a refused call changes neither rectangle.
    if (lpSRCRect != nullptr && !ValidSource(*lpSRCRect)) return E_INVALIDARG;
    // Without a connection there is no frame size to check against. A rectangle that turns out not
    // to fit is replaced by the whole frame when composing.
    if (lpSRCRect != nullptr && m_bHaveLayout &&
        (lpSRCRect->right > m_layout.width || lpSRCRect->bottom > m_layout.height)) {
      return E_INVALIDARG;
    }
    if (lpDSTRect != nullptr && !ValidDest(*lpDSTRect)) return E_INVALIDARG;
    if (lpSRCRect != nullptr) m_placement.source = *lpSRCRect;
    if (lpDSTRect != nullptr) m_placement.dest = *lpDSTRect;
  }
  // Recompose takes m_lock itself, so the block above has to end first.
  Recompose();
  return S_OK;
}

HRESULT CWindowlessRenderer::GetVideoPosition(RECT* lpSRCRect, RECT* lpDSTRect) {
  if (lpSRCRect == nullptr && lpDSTRect == nullptr) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (!WindowlessLocked()) return VFW_E_WRONG_STATE;
  if (lpSRCRect != nullptr) {
    const RECT& s = m_placement.source;
    // An empty source stands for the whole frame and is reported as such, for example 0,0,640,480.
    // While unconnected, the stored rectangle is returned as it is.
    const bool whole = s.right <= s.left && m_bHaveLayout;
    *lpSRCRect = whole ? RECT{0, 0, m_layout.width, m_layout.height} : s;
  }
  if (lpDSTRect != nullptr) *lpDSTRect = m_placement.dest;
  return S_OK;
}

HRESULT CWindowlessRenderer::GetAspectRatioMode(DWORD* lpAspectRatioMode) {
  if (lpAspectRatioMode == nullptr) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (!WindowlessLocked()) return VFW_E_WRONG_STATE;
  *lpAspectRatioMode = m_placement.aspectMode;
  return S_OK;
}

HRESULT CWindowlessRenderer::SetAspectRatioMode(DWORD AspectRatioMode) {
  if (AspectRatioMode != VMR9ARMode_None && AspectRatioMode != VMR9ARMode_LetterBox) return E_INVALIDARG;
  {
    std::lock_guard guard(m_lock);
    if (!WindowlessLocked()) return VFW_E_WRONG_STATE;
    m_placement.aspectMode = AspectRatioMode;
  }
  Recompose();
  return S_OK;
}

HRESULT CWindowlessRenderer::SetVideoClippingWindow(HWND hwnd) {
  // Null is accepted and detaches the window: RequestPaint then posts nothing, and a task already
  // queued finds no window to paint.
  if (hwnd != nullptr && !IsLocalWindow(hwnd)) return E_INVALIDARG;
  {
    std::lock_guard guard(m_lock);
    if (!WindowlessLocked()) return VFW_E_WRONG_STATE;
  }
  {
    std::lock_guard guard(m_mailbox->lock);
    m_mailbox->hwnd = hwnd;
  }
  // Shows the newest picture in the new window straight away instead of waiting for the next
  // sample.
  RequestPaint();
  return S_OK;
}

HRESULT CWindowlessRenderer::RepaintVideo(HWND hwnd, HDC) {
  std::shared_ptr<const VideoPicture> picture;
  POINT at{};
  {
    std::lock_guard guard(m_lock);
    if (!WindowlessLocked()) return VFW_E_WRONG_STATE;
    if (!m_composed) return VFW_E_BUFFER_NOTSET;
    picture = m_composed;
    at = POINT{m_placement.dest.left, m_placement.dest.top};
  }
  // Null means the window given to SetVideoClippingWindow. m_lock has been released by now, and
  // painting below runs without either lock.
  if (hwnd == nullptr) {
    std::lock_guard guard(m_mailbox->lock);
    hwnd = m_mailbox->hwnd;
  }
  // The preview's paint handler calls this on the UI thread: draw now. Elsewhere the UI thread draws.
  if (IsUiThread()) {
    if (hwnd != nullptr) PaintVideoPicture(hwnd, *picture, at);
  } else {
    RequestPaint();
  }
  return S_OK;
}

HRESULT CWindowlessRenderer::DisplayModeChanged() { return S_OK; }

HRESULT CWindowlessRenderer::GetCurrentImage(BYTE** lpDib) {
  if (lpDib == nullptr) return E_POINTER;
  *lpDib = nullptr;
  std::shared_ptr<const VideoPicture> picture;
  {
    std::lock_guard guard(m_lock);
    if (!WindowlessLocked()) return VFW_E_WRONG_STATE;
    if (!m_composed) return VFW_E_BUFFER_NOTSET;
    // The shared pointer keeps the pixels alive, so the large copy below runs without m_lock and
    // does not delay the stream.
    picture = m_composed;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(picture->width) * 4;
  const std::size_t imageBytes = rowBytes * picture->height;
  // One block holds the header followed by the pixels: 640 x 480 takes 40 + 1228800 bytes. The
  // caller owns it and frees it with CoTaskMemFree. Rows of 32-bit pixels need no padding.
  auto* dib = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(BITMAPINFOHEADER) + imageBytes));
  if (dib == nullptr) return E_OUTOFMEMORY;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = picture->width;
  header.biHeight = picture->height;  // bottom-up, as bitmaps are
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(imageBytes);
  std::memcpy(dib, &header, sizeof header);
  BYTE* rows = dib + sizeof header;
  // Turns the rows upside down: with 480 rows, row 0 goes to position 479 and row 479 to position
  // 0.
  for (LONG y = 0; y < picture->height; ++y) {
    std::memcpy(rows + static_cast<std::size_t>(picture->height - 1 - y) * rowBytes,
                picture->bgrx.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
  }
  *lpDib = dib;
  return S_OK;
}

HRESULT CWindowlessRenderer::SetBorderColor(COLORREF Clr) {
  {
    std::lock_guard guard(m_lock);
    if (!WindowlessLocked()) return VFW_E_WRONG_STATE;
    m_placement.border = Clr;
  }
  Recompose();
  return S_OK;
}

HRESULT CWindowlessRenderer::GetBorderColor(COLORREF* lpClr) {
  if (lpClr == nullptr) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (!WindowlessLocked()) return VFW_E_WRONG_STATE;
  *lpClr = m_placement.border;
  return S_OK;
}

// --- IVMRMixerBitmap9 ---

HRESULT CWindowlessRenderer::SetAlphaBitmap(const VMR9AlphaBitmap* pBmpParms) {
  if (pBmpParms == nullptr) return E_POINTER;
  return TakeBanner(*pBmpParms, false);
}

HRESULT CWindowlessRenderer::UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* pBmpParms) {
  if (pBmpParms == nullptr) return E_POINTER;
  // With true, a record without a device context is allowed and keeps the current bitmap, so
  // position or alpha can change without handing it over again.
  return TakeBanner(*pBmpParms, true);
}

HRESULT CWindowlessRenderer::GetAlphaBitmapParameters(VMR9AlphaBitmap* pBmpParms) {
  if (pBmpParms == nullptr) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (!WindowlessLocked()) return VFW_E_WRONG_STATE;
  *pBmpParms = m_bannerParms;
  pBmpParms->hdc = nullptr;  // the context given may be gone; the renderer keeps a copy of its bitmap
  // Without a banner the flags read as Disable alone, whatever the last record contained.
  if (!m_banner) pBmpParms->dwFlags = VMR9AlphaBitmap_Disable;
  return S_OK;
}

HRESULT CWindowlessRenderer::TakeBanner(const VMR9AlphaBitmap& parms, bool keepBitmap) {
  // The new banner is built apart and swapped in only when complete, so a refused record leaves
  // the current one in place.
  auto banner = std::make_unique<VmrBanner>();
  // Disable wins over the other flags: the rest of the record is then neither checked nor used.
  const bool disable = (parms.dwFlags & VMR9AlphaBitmap_Disable) != 0;
  if (!disable) {
    // The range test is negated as a whole so that a NaN alpha, which fails both comparisons, is
    // refused.
    if (!ValidNormalized(parms.rDest) || !(parms.fAlpha >= 0.0f && parms.fAlpha <= 1.0f)) return E_INVALIDARG;
    if ((parms.dwFlags & VMR9AlphaBitmap_hDC) != 0) {
      // Copied before taking the lock: the device context has a lock of its own.
      if (!CopySelectedBitmap(parms.hdc, &banner->bgr, &banner->width, &banner->height)) return E_INVALIDARG;
    } else if (!keepBitmap) {
      return E_INVALIDARG;  // there are no Direct3D surfaces to take a bitmap from
    }
  }
  {
    std::lock_guard guard(m_lock);
    if (!WindowlessLocked()) return VFW_E_WRONG_STATE;
    if (disable) {
      m_banner.reset();
    } else {
      if ((parms.dwFlags & VMR9AlphaBitmap_hDC) == 0) {
        if (!m_banner) return E_INVALIDARG;  // nothing to update
        // Only the bitmap is carried over. Everything else comes from the new record, so an update
        // without VMR9AlphaBitmap_SrcRect goes back to the whole bitmap.
        banner->width = m_banner->width;
        banner->height = m_banner->height;
        banner->bgr = m_banner->bgr;
      }
      const RECT whole{0, 0, banner->width, banner->height};
      banner->source = (parms.dwFlags & VMR9AlphaBitmap_SrcRect) != 0 ? parms.rSrc : whole;
      const RECT& s = banner->source;
      // LayBanner reads the bitmap without bounds checks of its own, so the part must be proved to
      // lie inside it here.
      if (!ValidSource(s) || s.right > banner->width || s.bottom > banner->height) return E_INVALIDARG;
      banner->dest = parms.rDest;
      banner->alpha = parms.fAlpha;
      banner->colorKeyed = (parms.dwFlags & VMR9AlphaBitmap_SrcColorKey) != 0;
      banner->colorKey = parms.clrSrcKey;
      m_banner = std::move(banner);
    }
    // Kept for GetAlphaBitmapParameters, and reached only when the record has been accepted.
    m_bannerParms = parms;
  }
  Recompose();
  return S_OK;
}
