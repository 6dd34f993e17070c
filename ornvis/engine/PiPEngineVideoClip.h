#pragma once
// CPiPEngineVideoClip: the second video clip of picture in picture, in a graph of its own without preview
// or sound: the splitter reads the file, the outside video decoder decodes its last video stream, the
// frame-tap filter hands every frame at 32 bits to the mixer's intake, and null renderers end the video
// and audio branches. The graph posts its events to the main window, which has the engine rebuild the clip
// at its end, so the inset loops. Created, played, paused and deleted by the engine only
// (g_pPiPEngineVideoClip).
#include <string>

#include "include/Insetmix.h"
#include "ornvis/engine/CaptureGraph.h"

// The splitter's source filter (in "OrnSplitter.ax"): a file source with IFileSourceFilter.
inline constexpr CLSID CLSID_OrnSplitterSourceFilter = MakeGuid("266D5D91-12EF-4FB2-9E0A-CCA1127E29C2");

// The size a clip's video format block gives: the bitmap header of a VIDEOINFOHEADER (bytes 52 and 56)
// or, when that holds a zero, of a VIDEOINFOHEADER2 (bytes 76 and 80). The block comes from a file the
// splitter read: a block too short for the place read, or a size that is zero or negative, gives false.
bool ClipFrameSize(const AM_MEDIA_TYPE& mt, int* width, int* height);

class CPiPEngineVideoClip : public CCaptureGraph {
 public:
  // Builds the graph feeding g_pInsetmix; Ready() tells whether it worked.
  CPiPEngineVideoClip(ICaptureOwner* owner, const std::string& path);
  ~CPiPEngineVideoClip() override;

  // Where a clip graph's frames go and how it is named: the inset's mixer here, the dialog's preview in
  // CPiPVideoClipCapture, which builds the same graph.
  struct FrameTarget {
    GrabberFrameCallback callback = nullptr;
    void* context = nullptr;
    IInsetmix* mixer = nullptr;  // told the clip's size; null when the frames go elsewhere
    bool decoderSettings = true;  // the decoder gets the inset's settings
    const char16_t* videoRendererName = u"Null Video(by Orn.)";
  };

  // Stop, then pause: the clip is held where it is.
  bool Pause() override;
  // Registers window for the graph's events (msg, wParam 0); S_OK when it already is.
  HRESULT CheckMediaEventExInterface(HWND window, UINT msg);
  // True when the queued events hold the end of the clip or an abort; later events stay queued.
  bool CheckVideoEnd();

  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }

 protected:
  // Builds the graph for target with the texts' class and builder names in its messages.
  CPiPEngineVideoClip(ICaptureOwner* owner, const std::string& path, CCaptureTexts texts, FrameTarget target);

 private:
  static FrameTarget MixerTarget();
  bool BuildVideoClipGraph(const std::string& path);
  bool AddSplitter(const std::string& path);
  // The last audio and the last video output pin of the splitter (no references kept).
  bool ClassifySplitterPins(IPin** ppAudio, IPin** ppVideo);
  bool AddNullRenderer(const char16_t* name, IPin* pFrom, const char* createText, const char* addText,
                       const char* pinText, const char* connectText);
  bool AddDecoder(IPin* pVideo, IBaseFilter** ppDecoder);
  bool ConfigFramecatch(IPin* pDecoderIn);

  FrameTarget m_target;
  IMediaEventEx* m_pMediaEvent = nullptr;
};
