#pragma once
// The two threads of a broadcast: the session thread (which runs the sender) and the encoder thread.

// Body of the session thread that Start runs in broadcast mode.
void ThreadRTMP();
// Body of the encoder thread the sender starts; signals g_hEventMpeg (and g_hEventMpegReady) at its end.
void ThreadMpeg();
