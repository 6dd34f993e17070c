#pragma once
// What an open may cost, checked from the source's own bytes before the library reads it: an MP4/MOV file
// whose sample tables declare more samples than it can hold would make the library's reader build an index
// of gigabytes, for minutes, before the open's time limit is ever asked (Mp4SampleTables.h).
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

// False when the source is such a file. The byte stream, when given, is read where it can seek and is left
// at its start; otherwise the local file at `path` is read. Network sources and unreadable ones pass: the
// library finds out about them by itself.
bool OpenCostIsBounded(AVIOContext* byteStream, const std::string& path);
