#pragma once
// Whether an MP4 file is fragmented: its movie box holds a movie-extends box ('mvex'). The library's reader
// keeps that fact private, and a fragmented file's index only covers the fragments read so far.
#include <string>

// False for a file that cannot be read or has no such box.
bool Mp4FileIsFragmented(const std::string& path);
