#pragma once
// CRgbSourcePin: the capture pin of the desktop and still-image sources. It offers and accepts exactly one
// type: uncompressed RGB of its bit depth (24 or 32) at its current frame size, rows bottom first, at its
// current frame rate (5 frames per second until told otherwise). IAMStreamConfig lists that one type as
// its only capability and never changes it: SetFormat only checks a type and asks the graph to reconnect.
//
// Samples are paced with the library's frame pacer and timed from the running stream time, which starts at
// 0 with every streaming thread: a graph stopped and run again starts a fresh stream clock, and samples
// still carrying the previous run's times would hold a clock-paced renderer back for as long as that run.
#include "filters/common/CapturePin.h"
#include "filters/common/FramePacer.h"

class CRgbSourcePin : public CCapturePin {
 public:
  CRgbSourcePin(const char* pObjectName, HRESULT* phr, CSource* pFilter, WORD bitCount, int width, int height);

  // The pin's interfaces that its filter hands out for it (IAMStreamConfig, IKsPropertySet,
  // IQualityControl, the source's own); E_NOINTERFACE for the rest, which are the filter's.
  HRESULT QueryFilterInterface(REFIID riid, void** ppv);

  HRESULT CheckMediaType(const CMediaType* pMediaType) override;
  HRESULT SetMediaType(const CMediaType* pMediaType) override;
  HRESULT OnThreadCreate() override;

  // IAMStreamConfig
  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override;
  HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override;
  HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  LONG ImageSize() const { return m_imageSize; }
  REFERENCE_TIME FrameDuration() const { return m_frameDuration; }
  // Where the pacing takes its time from (the system's ticks and waits unless a test says otherwise).
  void SetPacingClock(const CFramePacer::Clock& clock) { m_clock = clock; }

 protected:
  // The new frame size, in the current type; false (and nothing changed) for a size of 0 or below, or one
  // whose frame would not fit the 32-bit sizes of the type and the buffers.
  bool ApplyFrameSize(int width, int height);
  // A frame of that size at this pin's depth is positive and fits the 32-bit sizes.
  bool FrameSizeFits(int width, int height) const;
  // Frame duration := (1000 / fps) * 10000, the division in whole milliseconds first; fps <= 0 is ignored.
  void ApplyFrameRate(int fps);
  // The common start of FillBuffer: paces, times the sample, clears it and sets its length to the image
  // size (or the sample's size when that is smaller). The sample's bytes, *pcbData of them.
  BYTE* StartFrame(IMediaSample* pSample, LONG* pcbData);

 private:
  void BuildCurrentType();

  const WORD m_bitCount;
  int m_width;
  int m_height;
  LONG m_imageSize = 0;
  REFERENCE_TIME m_frameDuration = 2000000;
  CFramePacer::Clock m_clock = CFramePacer::SystemClock();
};
