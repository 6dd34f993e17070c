#pragma once
// The names and labels the session's value sets stand for, bounded: a value outside its set gets none.

// "baseline", "main", "high", "high10", "high422", "high444"; NULL outside 0..5.
const char* H264ProfileName(int profile);
// "RGB24->YUV420", "BGR24->YUV420", "YUV420"; NULL outside 0..2.
const char* PixelFormatLabel(int format);
// "libopenh264" for ENCODER_OPENH264, "h264_nvenc" for ENCODER_NVENC; NULL otherwise.
const char* VideoEncoderName(int encoder);
// The libavformat muxer for a container name: "mkv" is "matroska" there; the others are their own names.
const char* MuxerNameOf(const char* formatName);
