#pragma once
// The few socket operations the sender needs on librtmp's descriptor.

// Receive and send time-outs in milliseconds (a struct timeval here, not a millisecond count).
bool SetSocketTimeouts(int socket, int milliseconds);
// Waits for the socket to take data. False only when the wait itself fails or the socket is in error; a
// time-out is no failure (the write that follows will tell).
bool WaitWritable(int socket, int milliseconds);
// librtmp writes without MSG_NOSIGNAL: a closed peer must not kill the host through SIGPIPE.
void BlockSigpipeOnThisThread();
