#pragma once
// The log file's format and its one-entry append, shared by every writer of the program's log (the main
// program and the renaming tool append to the same file): UTF-16LE text without byte-order mark, CR LF
// line ends, each entry written whole while the file is held exclusively.
#include <string>

// "05/Aug/2019 at 14:03": the local time now, with English month names whatever the locale.
std::string LogTimeStamp();

// Deletes the file when it is larger than limit bytes; one of exactly limit bytes is kept.
void DeleteLogFileIfLargerThan(const std::string& path, long long limit);

enum class LogAppendResult {
  Written,
  Busy,         // another writer holds the file: the entry is dropped rather than waited for
  OpenFailed,   // error tells why
  WriteFailed,  // error tells why
};

struct LogAppend {
  LogAppendResult result;
  int error;  // errno for OpenFailed and WriteFailed, else 0
};

// Appends one entry: LF "[" stamp "]:" LF text LF with the header, LF text LF without, every LF written as
// CR LF. The stamp is taken while the file is held, so the stamps in the file never go back.
LogAppend AppendLogFileEntry(const std::string& path, const std::string& text, bool header);
