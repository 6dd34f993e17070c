#pragma once
// CTestWebcamFilter: a test webcam of one kind, a source filter with one capture pin. A busy kind refuses
// to start as a camera held by another program does (0x8007001F).
#include "platform/dshow/base/Source.h"
#include "tests/ornvis/engine/testwebcam/TestWebcamPin.h"

class CTestWebcamFilter : public CSource {
 public:
  static CUnknown* Create(const TestWebcamKind& kind, LPUNKNOWN pUnk, HRESULT* phr);

  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;

 private:
  CTestWebcamFilter(const TestWebcamKind& kind, LPUNKNOWN pUnk, HRESULT* phr);

  const TestWebcamKind& m_kind;
  CTestWebcamPin* m_pPin = nullptr;  // deleted by the base filter
};
