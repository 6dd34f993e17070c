#pragma once
// The windowless video renderer's interfaces and records, with the platform's class id, IIDs, slot orders
// and values: the preview code of the capture classes drives the renderer through them.
//
// Created with CoCreateInstance(CLSID_VideoMixingRenderer9) for IBaseFilter. The capture code then sets
// windowless mode (IVMRFilterConfig9::SetRenderingMode(VMR9Mode_Windowless)), gives it the preview window
// (IVMRWindowlessControl9::SetVideoClippingWindow), the destination rectangle and the aspect-ratio mode,
// asks for a repaint when the window was invalidated, and lays the banner with IVMRMixerBitmap9.
//
// The banner is handed over as on the platform: VMR9AlphaBitmap_hDC with a memory device context
// (platform/dshow/core/DeviceContext.h) holding a 24-bit bitmap, the part rSrc of it (VMR9AlphaBitmap_SrcRect, else
// the whole bitmap) laid at rDest, a rectangle normalized to the composed picture (0..1 on both axes, top
// left origin). The renderer keeps a copy. A record whose only flag is VMR9AlphaBitmap_Disable removes it.
//
// VMR9AlphaBitmap holds two pointers: 72 bytes on LP64 with the offsets fixed below (those of the
// platform's 64-bit layout).
#include <cstddef>

#include "platform/base/WindowHandles.h"
#include "platform/com/Unknown.h"

using COLORREF = DWORD;
using FLOAT = float;

inline constexpr CLSID CLSID_VideoMixingRenderer9 = MakeGuid("51B4ABF3-748F-4E3B-A276-C828330E926A");
inline constexpr IID IID_IVMRFilterConfig9 = MakeGuid("5A804648-4F66-4867-9C43-4F5C822CF1B8");
inline constexpr IID IID_IVMRWindowlessControl9 = MakeGuid("8F537D09-F85E-4414-B23B-502E54C79927");
inline constexpr IID IID_IVMRMixerBitmap9 = MakeGuid("CED175E5-1935-4820-81BD-FF6AD00C9108");

// Rendering modes (IVMRFilterConfig9::SetRenderingMode).
inline constexpr DWORD VMR9Mode_Windowed = 0x1;
inline constexpr DWORD VMR9Mode_Windowless = 0x2;
inline constexpr DWORD VMR9Mode_Renderless = 0x4;
inline constexpr DWORD VMR9Mode_Mask = 0x7;

// Aspect-ratio modes (IVMRWindowlessControl9::SetAspectRatioMode): None stretches the source rectangle
// over the destination; LetterBox keeps the source's shape and fills the rest with the border colour.
inline constexpr DWORD VMR9ARMode_None = 0;
inline constexpr DWORD VMR9ARMode_LetterBox = 1;

// VMR9AlphaBitmap::dwFlags.
inline constexpr DWORD VMR9AlphaBitmap_Disable = 0x00000001;
inline constexpr DWORD VMR9AlphaBitmap_hDC = 0x00000002;
inline constexpr DWORD VMR9AlphaBitmap_EntireDDS = 0x00000004;
inline constexpr DWORD VMR9AlphaBitmap_SrcColorKey = 0x00000008;
inline constexpr DWORD VMR9AlphaBitmap_SrcRect = 0x00000010;
inline constexpr DWORD VMR9AlphaBitmap_FilterMode = 0x00000020;

struct VMR9NormalizedRect {
  FLOAT left;
  FLOAT top;
  FLOAT right;
  FLOAT bottom;
};
static_assert(sizeof(VMR9NormalizedRect) == 16);

struct IDirect3DSurface9;  // never used here: there is no Direct3D surface to hand over

struct VMR9AlphaBitmap {
  DWORD dwFlags;
  HDC hdc;
  IDirect3DSurface9* pDDS;
  RECT rSrc;
  VMR9NormalizedRect rDest;
  FLOAT fAlpha;          // 0 transparent .. 1 opaque
  COLORREF clrSrcKey;    // with VMR9AlphaBitmap_SrcColorKey: pixels of this colour (0x00BBGGRR) are not laid
  DWORD dwFilterMode;
};
static_assert(sizeof(VMR9AlphaBitmap) == 72);
static_assert(offsetof(VMR9AlphaBitmap, hdc) == 8 && offsetof(VMR9AlphaBitmap, pDDS) == 16);
static_assert(offsetof(VMR9AlphaBitmap, rSrc) == 24 && offsetof(VMR9AlphaBitmap, rDest) == 40);
static_assert(offsetof(VMR9AlphaBitmap, fAlpha) == 56 && offsetof(VMR9AlphaBitmap, clrSrcKey) == 60);
static_assert(offsetof(VMR9AlphaBitmap, dwFilterMode) == 64);

struct IVMRImageCompositor9;  // custom compositors are not offered (SetImageCompositor: E_NOTIMPL)

struct IVMRFilterConfig9 : IUnknown {
  virtual HRESULT SetImageCompositor(IVMRImageCompositor9* lpVMRImgCompositor) = 0;  // 3
  virtual HRESULT SetNumberOfStreams(DWORD dwMaxStreams) = 0;                        // 4
  virtual HRESULT GetNumberOfStreams(DWORD* pdwMaxStreams) = 0;                      // 5
  virtual HRESULT SetRenderingPrefs(DWORD dwRenderFlags) = 0;                        // 6
  virtual HRESULT GetRenderingPrefs(DWORD* pdwRenderFlags) = 0;                      // 7
  virtual HRESULT SetRenderingMode(DWORD Mode) = 0;                                  // 8
  virtual HRESULT GetRenderingMode(DWORD* pMode) = 0;                                // 9
};

struct IVMRWindowlessControl9 : IUnknown {
  virtual HRESULT GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) = 0;  // 3
  virtual HRESULT GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) = 0;                              // 4
  virtual HRESULT GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) = 0;                              // 5
  // Either rectangle may be null (that one stays as it is).
  virtual HRESULT SetVideoPosition(const RECT* lpSRCRect, const RECT* lpDSTRect) = 0;                   // 6
  virtual HRESULT GetVideoPosition(RECT* lpSRCRect, RECT* lpDSTRect) = 0;                               // 7
  virtual HRESULT GetAspectRatioMode(DWORD* lpAspectRatioMode) = 0;                                     // 8
  virtual HRESULT SetAspectRatioMode(DWORD AspectRatioMode) = 0;                                        // 9
  virtual HRESULT SetVideoClippingWindow(HWND hwnd) = 0;                                                // 10
  // VFW_E_BUFFER_NOTSET while no picture has been presented.
  virtual HRESULT RepaintVideo(HWND hwnd, HDC hdc) = 0;                                                 // 11
  virtual HRESULT DisplayModeChanged() = 0;                                                             // 12
  virtual HRESULT GetCurrentImage(BYTE** lpDib) = 0;                                                    // 13
  virtual HRESULT SetBorderColor(COLORREF Clr) = 0;                                                     // 14
  virtual HRESULT GetBorderColor(COLORREF* lpClr) = 0;                                                  // 15
};

struct IVMRMixerBitmap9 : IUnknown {
  virtual HRESULT SetAlphaBitmap(const VMR9AlphaBitmap* pBmpParms) = 0;               // 3
  virtual HRESULT UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* pBmpParms) = 0;  // 4
  virtual HRESULT GetAlphaBitmapParameters(VMR9AlphaBitmap* pBmpParms) = 0;           // 5
};
