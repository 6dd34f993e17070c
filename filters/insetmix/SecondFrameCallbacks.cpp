/*
 * Each function turns a plain callback into a method call on the mixer found through its context
 * pointer, and the 32-bit tap form drops its frame size and goes through the sample-buffer form.
 */
#include "filters/insetmix/SecondFrameCallbacks.h"

#include "filters/insetmix/InsetmixTransform.h"
#include "filters/insetmix/LiveInsetmix.h"

void SecondFrameCallback24(void* context, double /*time*/, BYTE* data, int size, SIZE* frameSize, int /*fps*/) {
  WithLiveInsetmix(context, [&](CInsetmixTransform* filter) { filter->TakeSecondFrame24(data, size, frameSize); });
}

void SecondFrameCallback32(void* context, double /*sampleTime*/, BYTE* buffer, LONG length) {
  WithLiveInsetmix(context, [&](CInsetmixTransform* filter) { filter->TakeSecondFrame32(buffer, length); });
}

void SecondFrameCallback(void* context, double time, BYTE* data, int size, SIZE* /*frameSize*/, int /*fps*/) {
  SecondFrameCallback32(context, time, data, size);
}
