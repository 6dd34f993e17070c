#pragma once
// The RTMP sender: connects to the service, starts the encoder thread, and sends the tag queue.
#include <atomic>

// Late checks counted by the sender (reset by the session thread).
extern std::atomic<int> g_nDroppedPacket;
// Set by the host's Stop: an end that follows it is the one asked for, not a failure to report.
extern std::atomic<bool> g_flagStopRequested;

// Runs once per broadcast session on the session thread; returns when the sender and the encoder thread
// it started have both ended. Every end the host did not ask for reaches it as an abnormal end.
void RTMPtranscode();
