#pragma once
// IVirtualCameraControl: the private interface of the product's virtual camera device. The slot order is
// fixed; slots 3-6, 8 and 9 exist only to keep it and are never called.
#include "platform/com/Unknown.h"
#include "platform/com/CaptureCategory.h"  // KSCATEGORY_CAPTURE, where the device is listed

inline constexpr IID IID_IVirtualCameraControl = MakeGuid("508A9122-3B99-4D4E-8BB2-FEF137C04E7F");

// Every frame handed to the device is 24-bit B, G, R, bottom row first, rows of width*3 bytes, of exactly
// the size the operation names. The device copies it during the call.
struct IVirtualCameraControl : public IUnknown {
  virtual HRESULT Reserved3() = 0;                       // slot 3
  virtual HRESULT Reserved4() = 0;                       // slot 4
  virtual HRESULT Reserved5() = 0;                       // slot 5
  virtual HRESULT Reserved6() = 0;                       // slot 6
  virtual HRESULT PutFrame(const BYTE* pFrame) = 0;      // slot 7
  virtual HRESULT Reserved8() = 0;                       // slot 8
  virtual HRESULT Reserved9() = 0;                       // slot 9
  virtual HRESULT SetRunRequest(LONG value) = 0;         // slot 10
  virtual HRESULT GetRunRequest(LONG* value) = 0;        // slot 11
  virtual HRESULT PutFrame320x180(const BYTE* pFrame) = 0;    // slot 12
  virtual HRESULT PutFrame320x240(const BYTE* pFrame) = 0;    // slot 13
  virtual HRESULT PutFrame400x225(const BYTE* pFrame) = 0;    // slot 14
  virtual HRESULT PutFrame400x300(const BYTE* pFrame) = 0;    // slot 15
  virtual HRESULT PutFrame512x384(const BYTE* pFrame) = 0;    // slot 16
  virtual HRESULT PutFrame640x360(const BYTE* pFrame) = 0;    // slot 17
  virtual HRESULT PutFrame640x480(const BYTE* pFrame) = 0;    // slot 18
  virtual HRESULT PutFrame800x600(const BYTE* pFrame) = 0;    // slot 19
  virtual HRESULT PutFrame960x540(const BYTE* pFrame) = 0;    // slot 20
  virtual HRESULT PutFrame1024x768(const BYTE* pFrame) = 0;   // slot 21
  virtual HRESULT PutFrame1280x720(const BYTE* pFrame) = 0;   // slot 22
  virtual HRESULT PutFrame1280x960(const BYTE* pFrame) = 0;   // slot 23
  virtual HRESULT PutFrame1400x1050(const BYTE* pFrame) = 0;  // slot 24
  virtual HRESULT PutFrame1600x900(const BYTE* pFrame) = 0;   // slot 25
  virtual HRESULT PutFrame1600x1200(const BYTE* pFrame) = 0;  // slot 26
  virtual HRESULT PutFrame1920x1080(const BYTE* pFrame) = 0;  // slot 27
  virtual HRESULT PutFrame1920x1440(const BYTE* pFrame) = 0;  // slot 28
  virtual HRESULT PutFrame2048x1536(const BYTE* pFrame) = 0;  // slot 29
  virtual HRESULT GetRequestedSizes(DWORD* pMask) = 0;        // slot 30
};
