#pragma once
// CTestWebcamPin: the capture pin of a test webcam. IAMStreamConfig lists the kind's formats as 128-byte
// capabilities; SetFormat picks one (any frame interval) while the pin is stopped and unconnected, and the
// pin then offers that type only. Frames are the test picture in that format, paced by the frame interval.
#include <chrono>
#include <cstdint>
#include <vector>

#include "filters/common/CapturePin.h"
#include "tests/ornvis/engine/testwebcam/TestWebcam.h"

class CTestWebcamPin : public CCapturePin {
 public:
  CTestWebcamPin(HRESULT* phr, CSource* pFilter, const TestWebcamKind& kind);

  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override;
  HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override;
  HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

  HRESULT OnThreadCreate() override;
  HRESULT FillBuffer(IMediaSample* pSample) override;

 protected:
  HRESULT CustomInterface(REFIID, void**) override { return E_NOINTERFACE; }

 private:
  int FindFormat(const AM_MEDIA_TYPE& mt) const;

  const TestWebcamKind& m_kind;
  // The streaming thread's own: the encoded picture and when the next frame is due.
  std::vector<std::uint8_t> m_frame;
  std::chrono::steady_clock::time_point m_nextFrame;
};
