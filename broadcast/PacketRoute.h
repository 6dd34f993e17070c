#pragma once
// Where an encoded packet goes: the recording file (record mode) or the broadcast sender's tag queue.
struct AVPacket;
struct OutputFile;
struct OutputStream;

// Rescales the packet from the encoder's to the stream's time base, counts it in g_nSizeOutputFile and
// hands it on. False when it could not be handed on; the first such failure ends the session (exit flags
// and one abnormal end), later ones are dropped quietly.
bool RoutePacket(OutputFile& of, OutputStream& ost, AVPacket* packet);
