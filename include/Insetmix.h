#pragma once
// IInsetmix: how the program drives its picture-in-picture filter "Ornvis PiP Filter". The main video
// passes through the filter's pins; the second picture comes in through a plain callback that the second
// source's graph calls with every frame, together with the context this interface hands out. Each second
// frame is resized to the inset and drawn into the following main frames. The slot order is fixed.
//
// The setters take no lock: the program calls them before either graph runs, except SetInterpolation,
// whose code the filter keeps atomically and reads with every second frame.
#include "include/GrabberFrameCallback.h"
#include "include/SampleBufferCallback.h"
#include "platform/com/Unknown.h"

inline constexpr CLSID CLSID_OrnInsetmixFilter = MakeGuid("E4CA7A32-EC24-49DD-B7F9-35C58F290F68");
inline constexpr IID IID_IInsetmix = MakeGuid("DA44DE08-4876-447C-9F27-C3B7733A1F34");

struct IInsetmix : public IUnknown {
  // The inset in frame pixels, top measured from the top of the picture. The placement is fixed by the
  // first main frame; a rectangle reaching past the frame is cut to the frame's part of it.
  virtual HRESULT SetInsetRect(RECT rect) = 0;  // slot 3
  // Resize interpolation code (the codes of ResizeMethodTable).
  virtual HRESULT SetInterpolation(int code) = 0;  // slot 4
  // Main frames per second: at most a fifth of a second of second frames waits for drawing (none below 5).
  virtual HRESULT SetFrameRate(int fps) = 0;  // slot 5
  // The context to pass with every call of the callbacks below.
  virtual void* GetCallbackContext() = 0;  // slot 6
  // For 24-bit second frames; the size comes with every frame.
  virtual GrabberFrameCallback GetCallback24() = 0;  // slot 7
  // For 32-bit second frames from a frame tap; the size is the one set by SetSourceSize.
  virtual GrabberFrameCallback GetCallback() = 0;  // slot 8
  // For 32-bit second frames from a sample grabber; the size is the one set by SetSourceSize.
  virtual SampleBufferCallback GetCallback32() = 0;  // slot 9
  // The size of the frames that reach the 32-bit callbacks, which carry none.
  virtual HRESULT SetSourceSize(int width, int height) = 0;  // slot 10
  // 24 or 32 by the connected main input; 0 before it is connected.
  virtual int GetBitCount() = 0;   // slot 11
  virtual int GetFrameRate() = 0;  // slot 12
  // The size of the last second frame; TRUE when there was one.
  virtual BOOL GetSourceFrameSize(int* width, int* height) = 0;  // slot 13
  // Copies width x height x 3 bytes of the last second frame into buffer (zeros where it has fewer):
  // 0 when copied, -1 without a frame or buffer, -2 before the main input is connected.
  virtual int CopySourceFrame(BYTE* buffer) = 0;  // slot 14
};
