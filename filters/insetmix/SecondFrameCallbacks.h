#pragma once
// The plain functions the second source's graph calls with every second frame; IInsetmix hands them out
// with the mixer as their context. Each does nothing unless the context is the library's live mixer.
#include "include/GrabberFrameCallback.h"
#include "include/SampleBufferCallback.h"

// 24-bit frames from a frame tap: the size comes with the frame; time and fps are not used.
void SecondFrameCallback24(void* context, double time, BYTE* data, int size, SIZE* frameSize, int fps);
// 32-bit frames from a sample grabber: the size is the one set with IInsetmix::SetSourceSize.
void SecondFrameCallback32(void* context, double sampleTime, BYTE* buffer, LONG length);
// 32-bit frames from a frame tap: forwarded to SecondFrameCallback32, the frame size is not used.
void SecondFrameCallback(void* context, double time, BYTE* data, int size, SIZE* frameSize, int fps);
