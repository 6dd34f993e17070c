#pragma once
// The camera feed: the frame sinks at the end of every main picture's road, and the main window's side of
// the record-start handshake with them.
//
// A sink takes each frame on the graph's streaming thread and, in this order, serves the record-start
// handshake, publishes the frame in the shared frame section when someone reads that section, and hands
// the virtual camera device one letterboxed copy of it for every standard size the device's clients ask
// for.
#include "include/GrabberFrameCallback.h"
#include "ornvis/engine/FeedState.h"

// GrabberFrameCallback functions; context is the window's FeedState. The time argument is not used.
// FrameSinkRGB24 takes B, G, R frames, FrameSinkRGB32 B, G, R, X frames (rows without padding, bottom
// row first). A frame without pixels, or shorter than its size says, is dropped.
void FrameSinkRGB24(void* context, double time, BYTE* data, int size, SIZE* frameSize, int fps);
void FrameSinkRGB32(void* context, double time, BYTE* data, int size, SIZE* frameSize, int fps);

// The record-start handshake, from the UI thread. RequestRecordStart asks the sinks to stop delivering
// and waits up to timeoutMs for a frame to confirm it. True: the sinks now drop every frame (the
// recorder can be built) until FinishRecordStart. False: no frame came in time and frames flow as before.
bool RequestRecordStart(FeedState& state, DWORD timeoutMs);

// The UI gives the handshake up; whatever a sink did with it meanwhile, frames flow again afterwards.
// RequestRecordStart does this on its time-out.
void AbandonRecordStart(FeedState& state);

// The recorder is built (or was refused): frames flow again.
void FinishRecordStart(FeedState& state);
