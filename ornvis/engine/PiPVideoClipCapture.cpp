/*
 * Passes a clip's frames from the graph to the preview sink. The base class receives the static
 * callback together with this object as its context, and each buffer that comes back is described
 * in a PiPPreviewFrame and handed on without a copy. Nothing may arrive after the destructor has
 * stopped the graph.
 */
#include "ornvis/engine/PiPVideoClipCapture.h"

CPiPVideoClipCapture::CPiPVideoClipCapture(ICaptureOwner* owner, IPiPPreviewSink* sink, const std::string& path)
    : CPiPEngineVideoClip(owner, path, CCaptureTexts("CPiPVideoClipCapture", "PiPBuildVideoClip"), PreviewTarget(this)),
      m_pSink(sink) {
  m_texts.Override(CaptureText::MediaControl,
                   "{C}::PiPCheckMediaControlInterface() - pGraph->QueryInterface(IID_IMediaControl) err 0x%X");
}

CPiPVideoClipCapture::~CPiPVideoClipCapture() {
  // The streaming thread calls back into this object: it stops before anything of it goes.
  StopVideo();
}

// Called while the base class's arguments are evaluated, before any member exists: self may be
// stored here but not dereferenced.
CPiPEngineVideoClip::FrameTarget CPiPVideoClipCapture::PreviewTarget(CPiPVideoClipCapture* self) {
  FrameTarget target;
  target.callback = PiPClipFrameCallback;
  target.context = self;
  target.decoderSettings = false;
  target.videoRendererName = u"Null Video";
  return target;
}

void CPiPVideoClipCapture::PiPClipFrameCallback(void* context, double, BYTE* data, int size, SIZE* frameSize, int) {
  auto* self = static_cast<CPiPVideoClipCapture*>(context);
  if (self == nullptr || self->m_pSink == nullptr || frameSize == nullptr || size <= 0) return;
  if (frameSize->cx <= 0 || frameSize->cx > (1 << 20)) return;  // a row's bytes must fit an int
  PiPPreviewFrame frame;
  frame.data = data;
  frame.length = static_cast<size_t>(size);
  frame.width = frameSize->cx;
  frame.height = frameSize->cy;
  frame.bytesPerPixel = 4;
  // Four-byte pixels leave no row padding: 640 pixels give 2560 bytes.
  frame.stride = frameSize->cx * 4;
  frame.bottomUp = true;
  self->m_pSink->DrawPiPFrame(frame);
}
