#pragma once
// The encode loop: the body of the encoder thread.

// The result of closing the output, or -1 when the set-up failed.
int Transcode();
