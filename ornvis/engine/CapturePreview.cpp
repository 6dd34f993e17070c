// The capture graph's preview: the chain from the grabber to the windowless renderer in the owner's
// preview window, its position and repaint, the banner over it, and digital zoom.
#include <vector>

#include "ornvis/engine/CaptureGraph.h"
#include "ornvis/engine/PreviewGeometry.h"
#include "platform/com/ClassTable.h"
#include "platform/devices/ColorSpaceConverter.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/DeviceContext.h"
#include "platform/dshow/core/GraphRef.h"

namespace {
// The banner's memory device context and bitmap, restored and deleted on every path: the renderer keeps
// a copy of its own.
class BannerBitmap {
 public:
  // Any failure leaves m_bitmap null, which is what Ready reports; a failed device context ends
  // the same way because no section is created without one.
  BannerBitmap(const BYTE* picture, SIZE size) {
    m_hdc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_bitmap = m_hdc != nullptr ? CreateDIBSection(m_hdc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (m_bitmap == nullptr) return;
    // The bitmap selected before is kept, since GDI does not delete a bitmap that is still
    // selected into a device context; the destructor puts the old one back first.
    m_previous = SelectObject(m_hdc, m_bitmap);
    // Rows as the banner loader keeps them, top row first and packed; the section shows them upright.
    SetBitmapBits(m_bitmap, static_cast<DWORD>(size.cx) * static_cast<DWORD>(size.cy) * 3, picture);
  }
  // The order matters: deselect, delete the bitmap, then delete the context. Each step has its own
  // test because the constructor may have stopped after creating only the context.
  ~BannerBitmap() {
    if (m_hdc != nullptr && m_bitmap != nullptr) SelectObject(m_hdc, m_previous);
    if (m_bitmap != nullptr) DeleteObject(m_bitmap);
    if (m_hdc != nullptr) DeleteDC(m_hdc);
  }
  // A copy would own the same handles and delete them a second time.
  BannerBitmap(const BannerBitmap&) = delete;
  BannerBitmap& operator=(const BannerBitmap&) = delete;
  bool Ready() const { return m_bitmap != nullptr; }
  HDC Dc() const { return m_hdc; }

 private:
  HDC m_hdc = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_previous = nullptr;
};
}  // namespace

// Builds from the grabber towards the screen and stops at the first step that fails, after
// reporting it. The graph, the owner and the frame size in m_nWidth and m_nHeight must be set
// before the call, since the letterbox rule and the layout are taken from them.
bool CCaptureGraph::BuildPreviewChain(IPin* pGrabberOut, const char16_t* rendererName) {
  IBaseFilter* pConverter = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_Colour, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&pConverter));
  if (FAILED(hr)) {
    ShowError(CaptureText::ConverterCreate, hr);
    return false;
  }
  hr = m_pGraph->AddFilter(pConverter, u"Color Converter (by Orn)");
  CGraphRef<IPin> converterIn, converterOut;
  // The pins are taken with references of their own, because the local reference to the converter
  // is given up just below, before the result is tested, so that one release serves both outcomes.
  if (SUCCEEDED(hr)) {
    GetPin(pConverter, 0, converterIn.put());
    GetPin(pConverter, 1, converterOut.put());
  }
  pConverter->Release();
  if (FAILED(hr)) {
    ShowError(CaptureText::ConverterAdd, hr);
    return false;
  }
  if (!converterIn || !converterOut) {
    ShowError(CaptureText::ConverterPins);
    return false;
  }
  hr = m_pGraph->Connect(pGrabberOut, converterIn.get());
  if (FAILED(hr)) {
    ShowError(CaptureText::ConverterConnect, hr);
    return false;
  }

  // A rebuild may still hold the previous renderer here; overwriting the pointer without this
  // release would leak it.
  SafeRelease(m_pRenderer);
  hr = CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        reinterpret_cast<void**>(&m_pRenderer));
  if (FAILED(hr)) {
    ShowError(CaptureText::RendererCreate, hr);
    return false;
  }
  hr = m_pGraph->AddFilter(m_pRenderer, rendererName);
  if (FAILED(hr)) {
    ShowError(CaptureText::RendererAdd, hr);
    return false;
  }
  IVMRFilterConfig9* pConfig = nullptr;
  hr = m_pRenderer->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&pConfig));
  if (FAILED(hr)) {
    ShowError(CaptureText::RendererConfig, hr);
    return false;
  }
  // The mode has to be set before the renderer's input is connected: the renderer starts out in
  // windowed mode and refuses the change once connected. That is why the connection comes last.
  hr = pConfig->SetRenderingMode(VMR9Mode_Windowless);
  pConfig->Release();
  if (FAILED(hr)) {
    ShowError(CaptureText::RenderingMode, hr);
    return false;
  }
  SafeRelease(m_pWindowlessControl);
  hr = m_pRenderer->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(&m_pWindowlessControl));
  if (FAILED(hr)) {
    ShowError(CaptureText::WindowlessControl, hr);
    return false;
  }
  // Windowless mode has no window of its own, so the renderer must be told which one to draw into.
  hr = m_pWindowlessControl->SetVideoClippingWindow(m_pOwner->PreviewWindow());
  if (FAILED(hr)) {
    ShowError(CaptureText::ClippingWindow, hr);
    return false;
  }
  // The result is ignored on purpose of the flow: a refused letterbox mode does not fail the
  // build.
  if (PreviewNeedsLetterbox(m_nWidth, m_nHeight)) m_pWindowlessControl->SetAspectRatioMode(VMR9ARMode_LetterBox);
  // The layout comes before PreviewClientRect is read further down, so that the destination is the
  // preview's size for this video and not the one from before.
  m_pOwner->ResizeToVideo(m_nWidth, m_nHeight);

  CGraphRef<IPin> rendererIn;
  GetPin(m_pRenderer, 0, rendererIn.put());
  // A renderer without an input pin is reported as a failed connection, with E_FAIL.
  hr = rendererIn ? m_pGraph->Connect(converterOut.get(), rendererIn.get()) : E_FAIL;
  if (FAILED(hr)) {
    ShowError(CaptureText::RendererConnect, hr);
    return false;
  }
  RECT source{0, 0, 0, 0};
  LONG width = 0, height = 0;
  // Asked only after connecting, because the native size comes from the video format the renderer
  // was connected with.
  m_pWindowlessControl->GetNativeVideoSize(&width, &height, nullptr, nullptr);
  source.right = width;
  source.bottom = height;
  RECT destination = m_pOwner->PreviewClientRect();
  hr = m_pWindowlessControl->SetVideoPosition(&source, &destination);
  if (FAILED(hr)) {
    ShowError(CaptureText::VideoPosition, hr);
    return false;
  }
  return true;
}

// Repeats the last step of BuildPreviewChain for a new destination: the native size is read afresh
// and the whole frame is mapped onto the given rectangle.
bool CCaptureGraph::SettVideoPosition(const RECT& destination) {
  if (m_pWindowlessControl == nullptr) {
    ShowError(CaptureText::PositionNoRenderer);
    return false;
  }
  LONG width = 0, height = 0;
  m_pWindowlessControl->GetNativeVideoSize(&width, &height, nullptr, nullptr);
  RECT source{0, 0, width, height};
  HRESULT hr = m_pWindowlessControl->SetVideoPosition(&source, &destination);
  if (FAILED(hr)) {
    ShowError(CaptureText::PositionRefused, hr);
    return false;
  }
  return true;
}

bool CCaptureGraph::RepaintVideo(HWND hwnd) {
  // Without a renderer the answer is false with no message, unlike SettVideoPosition, which
  // reports it.
  if (m_pWindowlessControl == nullptr) return false;
  HRESULT hr = m_pWindowlessControl->RepaintVideo(hwnd, nullptr);
  if (SUCCEEDED(hr)) return true;
  // Nothing was rendered yet: not worth a box.
  if (hr == VFW_E_BUFFER_NOTSET) {
    LogText(CaptureText::Repaint, hr);
    return true;
  }
  ShowError(CaptureText::Repaint, hr);
  return false;
}

bool CCaptureGraph::AddAd(const BYTE* picture, SIZE size, const RECT& client) {
  // Right and bottom serve as width and height, so the rectangle must start at 0,0, as a client
  // rectangle does.
  LONG clientWidth = client.right;
  LONG clientHeight = client.bottom;
  if (m_pRenderer == nullptr || picture == nullptr || clientWidth == 0 || clientHeight == 0) {
    LogText(CaptureText::AdNotReady);
    return false;
  }
  // The banner is never scaled down to fit. In a 640 x 480 preview a width of 640 passes and 641
  // is refused; zero and negative sizes are refused here too, before they reach the bitmap's
  // header and byte count.
  if (size.cx > clientWidth || size.cy > clientHeight || size.cx <= 0 || size.cy <= 0) {
    LogText(CaptureText::AdSize, 0, {static_cast<long long>(size.cx), static_cast<long long>(size.cy)});
    return false;
  }
  // Lives until this method returns, so the device context stays valid throughout SetAlphaBitmap,
  // and every return below cleans it up.
  BannerBitmap bitmap(picture, size);
  if (!bitmap.Ready()) {
    LogText(CaptureText::AdBitmap);
    return false;
  }
  VMR9AlphaBitmap info{};
  info.dwFlags = VMR9AlphaBitmap_hDC;
  info.hdc = bitmap.Dc();
  info.rSrc = RECT{0, 0, size.cx, size.cy};
  // The source rectangle is in pixels, but the renderer takes the destination as fractions of its
  // output, which is why the client size goes into the calculation.
  info.rDest = BannerRectangle(size.cx, size.cy, clientWidth, clientHeight);
  info.fAlpha = 1.0f;
  IVMRMixerBitmap9* pMixer = nullptr;
  HRESULT hr = m_pRenderer->QueryInterface(IID_IVMRMixerBitmap9, reinterpret_cast<void**>(&pMixer));
  if (FAILED(hr)) {
    LogText(CaptureText::AdMixer, hr);
    return false;
  }
  hr = pMixer->SetAlphaBitmap(&info);
  pMixer->Release();
  if (FAILED(hr)) {
    LogText(CaptureText::AdSet, hr);
    return false;
  }
  return true;
}

bool CCaptureGraph::RemoveAD() {
  if (m_pRenderer == nullptr) {
    LogText(CaptureText::RemoveAdNotReady);
    return false;
  }
  IVMRMixerBitmap9* pMixer = nullptr;
  HRESULT hr = m_pRenderer->QueryInterface(IID_IVMRMixerBitmap9, reinterpret_cast<void**>(&pMixer));
  if (FAILED(hr)) {
    LogText(CaptureText::RemoveAdMixer, hr);
    return false;
  }
  // Disabling needs only the flag; the zeroed picture and rectangles are not used.
  VMR9AlphaBitmap info{};
  info.dwFlags = VMR9AlphaBitmap_Disable;
  hr = pMixer->SetAlphaBitmap(&info);
  pMixer->Release();
  if (FAILED(hr)) {
    LogText(CaptureText::RemoveAdSet, hr);
    return false;
  }
  return true;
}

bool CCaptureGraph::ZoomGrabber(int interpolation, BOOL zoomIn, int windowWidth, int windowHeight, int x, int y) {
  if (m_pGrabber == nullptr || windowWidth == 0 || windowHeight == 0) return false;
  // Scales the point from window pixels to frame pixels. With a 640-wide frame in a 1280-wide
  // preview, x = 100 becomes 100 * 640 / 1280 = 50. Multiplying first matters in integer
  // arithmetic: 100 / 1280 would already be 0.
  m_pGrabber->Zoom(x * m_nWidth / windowWidth, y * m_nHeight / windowHeight, interpolation, zoomIn);
  return true;
}

bool CCaptureGraph::Zoom(int interpolation, BOOL zoomIn, int windowWidth, int windowHeight, int x, int y) {
  // A refused zoom returns before the owner is asked for anything, so a paused picture is not
  // advanced when nothing changed.
  if (!ZoomGrabber(interpolation, zoomIn, windowWidth, windowHeight, x, y)) return false;
  // A paused picture only changes when the next frame passes: the pause/play command lets one through.
  if (m_nState != kRunning && m_pOwner != nullptr) m_pOwner->OnBnClickedPausePlay();
  return true;
}
