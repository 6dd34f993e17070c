#pragma once
// CFeedgateSourceOutPin: the camera source's "~Capture" pin. It offers 19 sizes of 24-bit RGB (the
// current output size, then the 18 standard sizes), answers IFeedgate, and fills each sample with the
// newest published frame: copied under "OrnFilterMutex" (waiting at most 40 ms, else the previous copy is
// served), then letterboxed into the output size outside the lock; the placeholder picture while nothing
// is published.
//
// The setters (IFeedgate, IAMStreamConfig) run on the caller's thread before the graph runs, and refuse
// while it is paused or running (VFW_E_NOT_STOPPED): the streaming thread reads the current type without a
// lock (the output size, which it reads for every sample, is kept in atomics all the same).
#include <atomic>

#include "filters/common/CapturePin.h"
#include "filters/common/FramePacer.h"
#include "filters/common/Resizer.h"
#include "filters/feedgate/FeedgatePlaceholder.h"
#include "include/Feedgate.h"
#include "include/StandardFrameSizes.h"
#include "filters/common/FrameSectionReader.h"

class CFeedgateSource;

class CFeedgateSourceOutPin : public CCapturePin, public CResizer, public IFeedgate {
 public:
  static constexpr int kCapabilityCount = kStandardFrameSizeCount + 1;

  CFeedgateSourceOutPin(HRESULT* phr, CFeedgateSource* pFilter);

  // IUnknown, on the pin's shared count.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CCapturePin::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CCapturePin::AddRef(); }
  ULONG Release() override { return CCapturePin::Release(); }

  // IFeedgate
  HRESULT SetFrameSize(int width, int height) override;

  // Position 0 is the current type, 1 to 18 the standard sizes at the default frame interval. The capture
  // pin's single-type form stays visible beside it.
  using CCapturePin::GetMediaType;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  // S_OK for a consistent RGB24 type of one of the 19 sizes, S_FALSE for such a UYVY type, else E_INVALIDARG.
  HRESULT CheckMediaType(const CMediaType* pMediaType) override;
  HRESULT SetMediaType(const CMediaType* pMediaType) override;

  // IAMStreamConfig
  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override;
  HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override;
  HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

  HRESULT OnThreadCreate() override;
  HRESULT FillBuffer(IMediaSample* pSample) override;

  SIZE OutputSize() const { return SIZE{m_nOutputWidth.load(), m_nOutputHeight.load()}; }
  REFERENCE_TIME DefaultFrameInterval() const { return m_rtDefaultInterval; }
  // Where pacing takes its time from (the system's ticks and sleep unless a test says otherwise).
  void SetPacingClock(const CFramePacer::Clock& clock) { m_clock = clock; }
  // Where the placeholder picture is looked for (the library's directory unless a test says otherwise).
  void SetPlaceholderDirectory(const std::string& directory) { m_placeholder = CFeedgatePlaceholder(directory); }

 protected:
  HRESULT CustomInterface(REFIID riid, void** ppv) override;

 private:
  bool IsCapabilitySize(LONG width, LONG height) const;
  void SetOutputSize(int width, int height);
  // The adjustments SetFormat makes to an RGB24 type of another size; false when none makes it usable.
  bool AdjustFormat(CMediaType& type) const;
  void ReadSection(int& interpolation);
  void Render(BYTE* buffer, std::size_t size, int interpolation);

  CFrameSectionReader& m_reader;
  std::atomic<int> m_nOutputWidth{320};
  std::atomic<int> m_nOutputHeight{240};
  SIZE m_capabilities[kCapabilityCount];
  REFERENCE_TIME m_rtDefaultInterval = 400000;
  SectionFrame m_copy;  // the last frame read from the section; empty: none
  CFeedgatePlaceholder m_placeholder;
  CFramePacer::Clock m_clock = CFramePacer::SystemClock();
};
