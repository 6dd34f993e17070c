#pragma once
// Base for an implementation of IVirtualCameraControl: the 18 sized frame slots arrive as one call with
// the row of StandardFrameSizes they belong to, and the slots no caller uses answer E_NOTIMPL. Base is
// IVirtualCameraControl itself or a class derived from it (a reference-counting helper, for instance).
#include "include/StandardFrameSizes.h"
#include "include/VirtualCameraControl.h"

template <class Base = IVirtualCameraControl>
class TVirtualCameraRows : public Base {
 public:
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  // No standard size reaches it: a frame of any other size has nowhere to go.
  HRESULT PutFrame(const BYTE*) override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT PutFrame320x180(const BYTE* p) override { return PutFrameOfRow(0, p); }
  HRESULT PutFrame320x240(const BYTE* p) override { return PutFrameOfRow(1, p); }
  HRESULT PutFrame400x225(const BYTE* p) override { return PutFrameOfRow(2, p); }
  HRESULT PutFrame400x300(const BYTE* p) override { return PutFrameOfRow(3, p); }
  HRESULT PutFrame512x384(const BYTE* p) override { return PutFrameOfRow(4, p); }
  HRESULT PutFrame640x360(const BYTE* p) override { return PutFrameOfRow(5, p); }
  HRESULT PutFrame640x480(const BYTE* p) override { return PutFrameOfRow(6, p); }
  HRESULT PutFrame800x600(const BYTE* p) override { return PutFrameOfRow(7, p); }
  HRESULT PutFrame960x540(const BYTE* p) override { return PutFrameOfRow(8, p); }
  HRESULT PutFrame1024x768(const BYTE* p) override { return PutFrameOfRow(9, p); }
  HRESULT PutFrame1280x720(const BYTE* p) override { return PutFrameOfRow(10, p); }
  HRESULT PutFrame1280x960(const BYTE* p) override { return PutFrameOfRow(11, p); }
  HRESULT PutFrame1400x1050(const BYTE* p) override { return PutFrameOfRow(12, p); }
  HRESULT PutFrame1600x900(const BYTE* p) override { return PutFrameOfRow(13, p); }
  HRESULT PutFrame1600x1200(const BYTE* p) override { return PutFrameOfRow(14, p); }
  HRESULT PutFrame1920x1080(const BYTE* p) override { return PutFrameOfRow(15, p); }
  HRESULT PutFrame1920x1440(const BYTE* p) override { return PutFrameOfRow(16, p); }
  HRESULT PutFrame2048x1536(const BYTE* p) override { return PutFrameOfRow(17, p); }

 protected:
  // row indexes StandardFrameSizes; the frame is that row's width*height*3 bytes.
  virtual HRESULT PutFrameOfRow(int row, const BYTE* pFrame) = 0;
};
