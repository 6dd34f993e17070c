#pragma once
// File names of a recording: the name the save dialog's choice becomes, and the numbered files a long
// recording continues in.
#include <functional>
#include <optional>
#include <string>

// The recording containers of the recording dialog, in its list's order.
struct RecordFormat {
  const char* label;      // "MP4"
  const char* shortName;  // "mp4", the block's szFormatName
};
inline constexpr RecordFormat kRecordFormats[] = {{"MP4", "mp4"}, {"F4V", "f4v"}, {"MKV", "mkv"}, {"MOV", "mov"}};

// The chosen path with the container's extension: an ending ".mp4" or ".MP4" is taken off, then ".mp4" is
// put on ("rec" -> "rec.mp4", "rec.MP4" -> "rec.mp4", "x.mkv" with MP4 -> "x.mkv.mp4").
std::string WithRecordExtension(const std::string& path, const std::string& shortName);

// The next numbered file of a recording: the last path component loses every ".<format>" and a trailing
// "(n)", and becomes "<stem>(k).<format>" with the first k >= 1 whose file does not exist. Folder names are
// never touched and no existing file is ever chosen. None when no such name fits maxBytes (with its
// terminator) or the path has no file name.
std::optional<std::string> NextRecordPartName(const std::string& path, const std::string& format,
                                              std::size_t maxBytes,
                                              const std::function<bool(const std::string&)>& exists);
