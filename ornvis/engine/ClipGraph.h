#pragma once
// CClipGraph: what every graph that plays a clip file shares. The splitter (loaded from its library) reads
// the file and offers a pin per stream; the last audio and the last video pin are picked, the outside video
// decoder decodes the video, the frame-tap filter takes its frames at 32 bits, and the graph's events reach
// a window as a posted message. The main clip graph (CVideoClipCapture) and the inset's second clip
// (CPiPEngineVideoClip) derive from it and add their own ends: the preview and the sound, or the mixer.
//
// Everything runs on the UI thread; the frames arrive on the graph's streaming thread.
#include <string>

#include "include/GrabberFrameCallback.h"
#include "ornvis/engine/CaptureGraph.h"
#include "ornvis/engine/DecoderSettings.h"

// The splitter's source filter (in "OrnSplitter.ax"): a file source with IFileSourceFilter.
inline constexpr CLSID CLSID_OrnSplitterSourceFilter = MakeGuid("266D5D91-12EF-4FB2-9E0A-CCA1127E29C2");

// The size a clip's video format block gives: the bitmap header of a VIDEOINFOHEADER (bytes 52 and 56)
// or, when that holds a zero, of a VIDEOINFOHEADER2 (bytes 76 and 80). The block comes from a file the
// splitter read: a block too short for the place read, or a size that is zero or negative, gives false.
bool ClipFrameSize(const AM_MEDIA_TYPE& mt, int* width, int* height);

// Whole frames per second for a frame time in 100-ns units; 0 when the time says nothing (0 or below) or
// a frame lasts longer than a second. Worked in 64 bits: a file may give any time at all.
int FrameRateFromFrameTime(REFERENCE_TIME avgTimePerFrame);
// The frame rate a clip's video format block gives (the frame time at byte 40 of the four video layouts);
// 0 for another layout or a block too short to hold it.
int ClipFrameRate(const AM_MEDIA_TYPE& mt);

class CClipGraph : public CCaptureGraph {
 public:
  ~CClipGraph() override;

  // Stop, then pause (the inset's second source first): the clip is held where it is.
  bool Pause() override;
  // Registers window for the graph's events (msg, wParam 0); S_OK when it already is.
  HRESULT CheckMediaEventExInterface(HWND window, UINT msg);
  // True when the queued events hold the end of the clip or an abort; later events stay queued.
  bool CheckVideoEnd();

  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }

 protected:
  // abortLine: what the log says when the graph was aborted.
  CClipGraph(ICaptureOwner* owner, CCaptureTexts texts, std::string abortLine);

  // The splitter created from its library into m_pSource, added and given the file.
  bool AddSplitter(const std::string& path);
  static void KeepSplitterLoaded();
  // The last audio and the last video output pin of the splitter (no references kept; the audio pin may
  // stay null). False, after the message, when a pin's types cannot be listed or there is no video.
  bool ClassifySplitterPins(IPin** ppAudio, IPin** ppVideo);
  // The outside video decoder added and given caller's settings, the splitter's video pin connected to it.
  bool AddVideoDecoder(IPin* pVideo, VideoDecoderCaller caller, IBaseFilter** ppDecoder);
  // The grabber set up from the compressed stream the decoder takes: 32-bit frames to callback, the
  // clip's size (m_nWidth, m_nHeight) in and out, its frame rate (m_nFrameRate, 0 when unknown), and
  // timeOffset seconds added to every sample time.
  bool ConfigFramecatch(IPin* pDecoderIn, GrabberFrameCallback callback, void* context, int timeOffset);
  // The grabber's input and output pins, each missing one said with its text.
  bool GrabberPinsOrSay(IPin** ppIn, IPin** ppOut);

 private:
  std::string m_abortLine;
  IMediaEventEx* m_pMediaEvent = nullptr;
};
