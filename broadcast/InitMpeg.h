#pragma once
// Encoder and muxer set-up.

// Builds the inputs, the output and the encoder choices and logs the session parameters. 0, or -1 after
// setting g_flagExit and raising the abnormal end with the reason.
int InitMpeg();
// Opens the encoders and writes the container header. 0 or a negative error; failures are logged.
int Transcode_init();
// Logs the description of one output through AvLogMy.
struct AVFormatContext;
void AvDumpFormat(AVFormatContext* context, int index, const char* url);
