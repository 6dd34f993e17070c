#pragma once
// CPiPEngineVideoClip: the second video clip of picture in picture, in a graph of its own without preview
// or sound: the splitter reads the file, the outside video decoder decodes its last video stream, the
// frame-tap filter hands every frame at 32 bits to the mixer's intake, and null renderers end the video
// and audio branches. The graph posts its events to the main window, which has the engine rebuild the clip
// at its end, so the inset loops. Created, played, paused and deleted by the engine only
// (g_pPiPEngineVideoClip).
#include <string>

#include "include/Insetmix.h"
#include "ornvis/engine/ClipGraph.h"

class CPiPEngineVideoClip : public CClipGraph {
 public:
  // Builds the graph feeding g_pInsetmix; Ready() tells whether it worked.
  CPiPEngineVideoClip(ICaptureOwner* owner, const std::string& path);

  // Where a clip graph's frames go and how it is named: the inset's mixer here, the dialog's preview in
  // CPiPVideoClipCapture, which builds the same graph.
  struct FrameTarget {
    GrabberFrameCallback callback = nullptr;
    void* context = nullptr;
    IInsetmix* mixer = nullptr;  // told the clip's size; null when the frames go elsewhere
    bool decoderSettings = true;  // the decoder gets the inset's settings
    const char16_t* videoRendererName = u"Null Video(by Orn.)";
  };

 protected:
  // Builds the graph for target with the texts' class and builder names in its messages.
  CPiPEngineVideoClip(ICaptureOwner* owner, const std::string& path, CCaptureTexts texts, FrameTarget target);

 private:
  static FrameTarget MixerTarget();
  bool BuildVideoClipGraph(const std::string& path);

  FrameTarget m_target;
};
