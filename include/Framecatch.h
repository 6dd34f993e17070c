#pragma once
// IFramecatch: how the program drives its frame-tap filter "Ornvis Video Grabber". The filter sits right
// behind every picture source, hands each frame to a GrabberFrameCallback on the streaming thread and can
// replace the picture by a digitally zoomed window of it. The slot order is fixed.
//
// "Locked" operations take the filter lock, which the filter also holds while it calls the callback: a
// caller waits until a running callback has returned. The others take no lock and belong before the graph
// runs.
#include "include/GrabberFrameCallback.h"
#include "platform/base/CriticalSection.h"
#include "platform/base/Event.h"
#include "platform/com/Unknown.h"

inline constexpr CLSID CLSID_OrnFramecatchFilter = MakeGuid("00E9286B-EB17-4B6B-8924-47E348FDDB7F");
inline constexpr IID IID_IFramecatch = MakeGuid("E36F81E6-1BE2-4D47-AAD6-339F584E8B5C");

struct IFramecatch : public IUnknown {
  // Locked: the callback is called only while both function and context are non-null.
  virtual void SetCallback(GrabberFrameCallback callback, void* context) = 0;  // slot 3
  virtual void SetFlag(BOOL flag) = 0;                                          // slot 4
  // Locked: recorded only.
  virtual void SetOutputSize(int width, int height) = 0;                        // slot 5
  // Locked: the only frame size the input accepts from now on (0 x 0 at creation: nothing connects).
  virtual void SetInputSize(int width, int height) = 0;                         // slot 6
  virtual void GetInputSize(SIZE* size) = 0;                                    // slot 7
  // Locked: the last frame's start time in whole seconds.
  virtual double GetTime() = 0;                                                 // slot 8
  // An event that is never signalled.
  virtual CEvent* GetEvent() = 0;                                               // slot 9
  // Locked: frames per second from the last frame's duration; 0 when unknown.
  virtual int GetFrameRate() = 0;                                               // slot 10
  virtual CCriticalSection* GetLock() = 0;                                      // slot 11
  // Locked: copy every frame into the output sample (the default), or spare that copy.
  virtual void EnableOutputCopy() = 0;                                          // slot 12
  virtual void DisableOutputCopy() = 0;                                         // slot 13
  // 32-bit frames instead of 24-bit ones; before connecting.
  virtual void SetRGB32(BOOL rgb32) = 0;                                        // slot 14
  // Added to every sample time; before running.
  virtual void SetTimeOffset(int seconds) = 0;                                  // slot 15
  // Locked: one zoom step in or out around the frame point (x, y), rows counted bottom row first.
  virtual void Zoom(int x, int y, int interpolation, BOOL zoomIn) = 0;          // slot 16
  // Locked: moves the zoom window one step in direction 0-7.
  virtual void Pan(int direction) = 0;                                          // slot 17
};
