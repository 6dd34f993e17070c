#pragma once
// CInsetmixTransform ("Ornvis PiP Filter"): passes the main video through unchanged in format and draws a
// second picture into it. The second picture comes through plain callbacks (SecondFrameCallbacks.h) on
// the second source's streaming thread: each frame is converted to the main video's channel count, resized
// to the inset and queued; every main frame gets the oldest queued image (or the last one again) drawn
// into its inset rectangle.
//
// The main frame is drawn into where it lies: the input and the output share the allocator downstream,
// so the sample the upstream filled is the one passed on, and a frame costs the inset's bytes, not a copy
// of the whole picture. Only when the two sides end up with different allocators (the upstream hands out
// samples that may only be read) is each frame copied into an output buffer first and the inset drawn
// there.
//
// m_csInset guards everything the two streaming threads share: the queue, the current image, the frame
// header and the buffers. The setters write atomics without it; the program calls them before the run.
#include <atomic>
#include <deque>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "filters/insetmix/InsetPlacement.h"
#include "include/Insetmix.h"
#include "platform/dshow/base/TransInPlaceFilter.h"

class CInsetmixTransform : public CTransInPlaceFilter, public IInsetmix {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
  CInsetmixTransform(LPUNKNOWN pUnk, HRESULT* phr);
  ~CInsetmixTransform() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The transform: both pins carry the input's type (see InsetmixOutputPin.h).
  CTransformOutputPin* MakeOutputPin(HRESULT* phr) override;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) override;
  // In place while both sides share one allocator, else through the copying Transform below.
  HRESULT Receive(IMediaSample* pSample) override;
  // The inset drawn into the main frame itself.
  HRESULT Transform(IMediaSample* pSample) override;
  // The main frame copied into an output buffer (no further than either buffer), the inset drawn there.
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

  // IInsetmix
  HRESULT SetInsetRect(RECT rect) override;
  HRESULT SetInterpolation(int code) override;
  HRESULT SetFrameRate(int fps) override;
  void* GetCallbackContext() override;
  GrabberFrameCallback GetCallback24() override;
  GrabberFrameCallback GetCallback() override;
  SampleBufferCallback GetCallback32() override;
  HRESULT SetSourceSize(int width, int height) override;
  int GetBitCount() override;
  int GetFrameRate() override;
  BOOL GetSourceFrameSize(int* width, int* height) override;
  int CopySourceFrame(BYTE* buffer) override;

  // The intake of one second frame, for the callbacks (which hold the library's liveness lock). Frames
  // shorter than their size says are dropped.
  void TakeSecondFrame24(BYTE* data, int size, const SIZE* frameSize);
  void TakeSecondFrame32(BYTE* data, LONG length);

 private:
  void TakeSecondFrame(BYTE* data, long long length, int width, int height, int sourceChannels);
  void QueueInset(const cv::Mat& frame);
  std::size_t QueueBound() const;
  // At the first main frame: the inset's place in the frame, fixed from then on.
  void StartFirstFrame();
  // The next inset image drawn into a main frame of frameSize buffer bytes; takes m_csInset.
  void MixInset(BYTE* frame, LONG frameSize);
  void TakeNextInset();
  void DrawInset(BYTE* output, LONG outputSize);
  int OutputChannels() const { return m_nOutputKind == 1 ? 3 : 4; }

  int m_nInputKind = 0;   // 0 unknown, 1 RGB24, 2 RGB32: the type set on the input pin
  int m_nOutputKind = 0;  // the same for the output pin
  int m_nFrameWidth = 0;
  int m_nFrameHeight = 0;
  CMediaType m_mtInput;
  std::atomic<int> m_nInsetX{0};
  std::atomic<int> m_nInsetTop{0};
  std::atomic<int> m_nInsetWidth{0};
  std::atomic<int> m_nInsetHeight{0};
  std::atomic<int> m_nInterpolation{0};
  std::atomic<int> m_nFrameRate{25};
  CCritSec m_csInset;
  std::unique_ptr<cv::Mat> m_pFrameHeader;  // over the current output buffer; made by the first main frame
  InsetPlacement m_placement;               // fixed by the first main frame; its row is the inset's first image row
  cv::Mat m_pCurrentInset;                  // the image drawn into the current frame; empty until the first
  std::deque<cv::Mat> m_queInset;           // resized images, oldest first
  std::vector<BYTE> m_pConvertBuffer;
  std::atomic<SIZE> m_szSource{SIZE{0, 0}};
  SIZE m_szLastFrame{0, 0};
  int m_nLastFrameChannels = 0;  // of m_pLastFrame: the main video's (or the source's before a connection)
  std::vector<BYTE> m_pLastFrame;
};
