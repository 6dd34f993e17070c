#pragma once
// The one place that knows which libavformat build lies underneath. The splitter was designed against a
// modified build that exports Matroska editions, reads extra context and parser flag bits and carries
// private stream marks in the disposition. Debian's stock FFmpeg 5.1 has none of that, so every such facility
// is answered here from public calls, and no other unit sets a flag bit the library does not define.
// tests/splitter/lavf_compat_test.cpp pins the stock behaviour these answers rely on.
#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace lavf_compat {

// Matroska editions are not exported either: the stock reader plays the segment in file order and merges the
// chapters of every edition into one list, so the splitter reads the editions itself (MatroskaEditions).

// --- Context and parser switches that only the modified build understands.
// Linked Matroska segments cannot be loaded by the stock reader, whatever the setting says.
bool ExternalSegmentsSupported();
// The parser's MPEG/H.264/VC-1 time-stamp bit does not exist; stock makes and resets parsers itself.
bool ParserTimestampBitSupported();
// Stock has no H.264 MVC codec id (AV_CODEC_ID_MVC1/2 belong to an unrelated old codec): the MPEG-TS reader
// gives the extension view of a stereoscopic (MVC) video as an H.264 stream whose codec tag is the transport
// stream type of MVC, 0x20, and hands its packets on like any other. True for such a stream.
bool IsMvcStream(const AVStream* st, bool mpegts);

// --- Stream facts whose fields went private in 5.x.
// A stream counts as probed when it has a picture size (video) or a sample rate (audio).
bool HasFrames(const AVStream* st);
// The decoding delay in frames (non-zero for streams with B-frames); stock estimates it while probing.
int VideoDelay(const AVStream* st);
// Stock drops the Matroska codec id; a Matroska track with a codec tag is a "V_MS/VFW/FOURCC" track.
bool IsVfwFourccTrack(const AVStream* st);
// The frame rate to time frames by: the real frame rate, else the average one; {0, 1} when neither is known.
AVRational TimingFrameRate(const AVStream* st);
// Clockwise rotation in whole degrees (0..359) as text: the "rotate" tag when the reader gives one, else
// from the display matrix (how the 5.1 MP4 reader reports it). Empty when the stream is not rotated.
std::string RotationText(const AVStream* st);
// Stereo 3D layout texts: the modified build writes "mvc_lr"/"mvc_rl", stock "block_lr"/"block_rl".
// Returns 1 for left-right, 2 for right-left, 0 for anything else (including null).
int MvcStereoOrder(const char* stereoMode);

}  // namespace lavf_compat
