#pragma once
// CPiPVideoClipCapture: the live preview of a video clip in the picture-in-picture dialog. The same graph as
// the inset's second clip (splitter, outside decoder, frame-tap filter at 32 bits, null renderers), but its
// frames go to the dialog's drawing instead of the mixer, the decoder keeps its own settings, and no event
// window is registered: the preview plays the clip once and stops at its end.
//
// Created, played and deleted by the dialog on the UI thread; the frames arrive on the graph's streaming
// thread. The destructor stops the graph before the dialog may go.
#include <string>

#include "ornvis/engine/PiPEngineVideoClip.h"
#include "ornvis/engine/PiPPreviewSink.h"

class CPiPVideoClipCapture : public CPiPEngineVideoClip {
 public:
  // Builds the graph; Ready() tells whether it worked (an empty path is refused with a message).
  CPiPVideoClipCapture(ICaptureOwner* owner, IPiPPreviewSink* sink, const std::string& path);
  ~CPiPVideoClipCapture() override;

 private:
  static void PiPClipFrameCallback(void* context, double time, BYTE* data, int size, SIZE* frameSize, int fps);
  static FrameTarget PreviewTarget(CPiPVideoClipCapture* self);

  IPiPPreviewSink* m_pSink;
};
