/*
 * Sends pictures of the screen, either whole or as one area scaled to the frame size. The rate and
 * area setters work under the state lock and refuse while streaming, which lets FillBuffer read
 * the area fields without that lock. Grabbers come from the stored factory: a brief one at
 * construction to learn the size, then one made in OnThreadCreate and dropped in OnThreadDestroy.
 */
#include "filters/screenline/ScreenlineSourceOutPin.h"

#include <cstdint>
#include <new>
#include <utility>

#include "platform/dshow/core/DShowErrors.h"

// The factory is copied here, not moved, because ScreenSizeOf reads it in the same argument list
// and the order of evaluation is not fixed.
CScreenlineSourceOutPin::CScreenlineSourceOutPin(HRESULT* phr, CSource* pFilter, ScreenGrabberFactory factory)
    : CScreenlineSourceOutPin(phr, pFilter, factory, ScreenSizeOf(factory)) {}

CScreenlineSourceOutPin::CScreenlineSourceOutPin(HRESULT* phr, CSource* pFilter, ScreenGrabberFactory factory,
                                                 SIZE screen)
    : CRgbSourcePin("Screenline output pin", phr, pFilter, 32, screen.cx, screen.cy),
      m_factory(std::move(factory)) {}

SIZE CScreenlineSourceOutPin::ScreenSizeOf(const ScreenGrabberFactory& factory) {
  // A connection of its own for the moment it takes: the streaming thread opens the one it captures with.
  std::unique_ptr<CScreenGrabber> grabber = factory ? factory() : nullptr;
  return grabber != nullptr ? grabber->ScreenSize() : SIZE{0, 0};
}

HRESULT CScreenlineSourceOutPin::CustomInterface(REFIID riid, void** ppv) {
  if (riid == IID_IScreenline) return GetInterface(static_cast<IScreenline*>(this), ppv);
  return E_NOINTERFACE;
}

HRESULT CScreenlineSourceOutPin::SetFrameRate(int fps) {
  CAutoLock lock(StateLock());
  if (Streaming()) return VFW_E_NOT_STOPPED;
  ApplyFrameRate(fps);
  return S_OK;
}

HRESULT CScreenlineSourceOutPin::ResetStreamTime() {
  CRgbSourcePin::ResetStreamTime();
  return S_OK;
}

HRESULT CScreenlineSourceOutPin::SetCaptureArea(const RECT* area, BOOL skip, int width, int height,
                                                int interpolation) {
  // skip wins over the other arguments: even a null area succeeds, and the current settings stay.
  if (skip) return S_OK;
  if (area == nullptr) return E_POINTER;
  CAutoLock lock(StateLock());
  if (Streaming()) return VFW_E_NOT_STOPPED;  // the streaming thread reads the area buffer
  // An empty or inverted area would make an empty picture that no scaling can take: it counts as skip.
  const std::int64_t areaWidth = std::int64_t{area->right} - area->left;
  const std::int64_t areaHeight = std::int64_t{area->bottom} - area->top;
  // The 64-bit differences are tested before the casts: left -2000000000 and right 2000000000 give
  // 4000000000, which an int cannot hold.
  if (areaWidth > INT32_MAX || areaHeight > INT32_MAX ||
      !FrameSizeFits(static_cast<int>(areaWidth), static_cast<int>(areaHeight)) || !FrameSizeFits(width, height)) {
    return S_FALSE;
  }
  // Allocated into a local first, so running out of memory leaves the previous area and its buffer
  // in use.
  std::vector<BYTE> areaBuffer;
  try {
    areaBuffer.resize(static_cast<size_t>(areaWidth * areaHeight * 4));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  m_areaBuffer = std::move(areaBuffer);
  m_area = *area;
  m_interpolation = interpolation;
  m_wholeScreen = false;
  ApplyFrameSize(width, height);
  return S_OK;
}

HRESULT CScreenlineSourceOutPin::OnThreadCreate() {
  m_grabber = m_factory ? m_factory() : nullptr;
  return CRgbSourcePin::OnThreadCreate();
}

HRESULT CScreenlineSourceOutPin::OnThreadDestroy() {
  m_grabber.reset();
  return S_OK;
}

HRESULT CScreenlineSourceOutPin::FillBuffer(IMediaSample* pSample) {
  LONG length = 0;
  BYTE* data = StartFrame(pSample, &length);
  // Without a screen, or when reading it fails, the cleared frame goes out black.
  if (data == nullptr || m_grabber == nullptr) return S_OK;
  if (m_wholeScreen) {
    m_grabber->Capture(RECT{0, 0, Width(), Height()}, data, static_cast<size_t>(length));
    return S_OK;
  }
  // The area is captured at its own size and only then scaled: 400 x 300 fills 480000 bytes
  // whatever Width() and Height() are.
  m_grabber->Capture(m_area, m_areaBuffer.data(), m_areaBuffer.size());
  m_resizer.ResizeFrame(m_areaBuffer.data(), m_areaBuffer.size(), m_area.right - m_area.left,
                        m_area.bottom - m_area.top, data, static_cast<size_t>(length), Width(), Height(),
                        m_interpolation);
  return S_OK;
}
