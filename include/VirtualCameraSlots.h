#pragma once
// IVirtualCameraSlots: a device's frame slots handed to the caller, so that a frame is written once,
// straight into the memory the device's clients read, instead of being made in a buffer of the caller's
// and copied by PutFrame<W>x<H>. A device that offers it answers QueryInterface on its
// IVirtualCameraControl; one that does not is fed through the PutFrame operations as before.
#include "platform/com/Unknown.h"

inline constexpr IID IID_IVirtualCameraSlots = MakeGuid("B94754AF-3054-46FC-A203-2C16C6EA2FEC");

struct IVirtualCameraSlots : public IUnknown {
  // Takes the lock of the slot of StandardFrameSizes[row] and gives its pixels: width*height*3 bytes,
  // B, G, R, bottom row first, rows of width*3 bytes, holding whatever was there before. On S_OK the
  // caller writes every byte of the frame and then calls EndFrame on the same thread (the lock belongs to
  // the thread). Readers of the slot, in this process and in others, wait while it is held: write and
  // end, without waiting for anything in between. On failure nothing is held and *ppPixels is null.
  virtual HRESULT BeginFrame(int row, BYTE** ppPixels) = 0;
  // Releases the slot taken by BeginFrame. bWritten TRUE: a new frame is there, and the slot's frame
  // count moves on so that readers take it. FALSE: nothing was written and readers see no new frame.
  virtual HRESULT EndFrame(int row, BOOL bWritten) = 0;
};
