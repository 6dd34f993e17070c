#pragma once
// Encoding one decoded picture or one block of sound and handing the packets on.
#include <cstdint>

struct AVFrame;
struct OutputFile;
struct OutputStream;

// Frame-rate decision, encoding and routing of one picture; the record-mode CPU check.
void do_video_out(OutputFile& of, OutputStream& ost, AVFrame* frame);
// Resampling of one block of interleaved 16-bit PCM, the FIFO, and the encoding of whole encoder frames.
void do_audio_out(OutputFile& of, OutputStream& ost, const std::uint8_t* pcm, int bytes);
// Encodes `samples` planar samples per channel (planes[c]) with pts = the samples sent so far.
void encode_audio_frame(OutputFile& of, OutputStream& ost, float* const* planes, int samples);
// Drain what the encoder still holds (and, for sound, the FIFO's remainder) into the output.
void FlushVideoEncoder(OutputFile& of, OutputStream& ost);
void FlushAudioEncoder(OutputFile& of, OutputStream& ost);
