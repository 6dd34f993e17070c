#pragma once
// The program's diagnostic log: one file of UTF-16LE text (no byte-order mark, CR LF line ends) that
// every part of the program appends to through the main window. Each entry opens, appends and closes
// the file, so that the renaming tool can append to the same file between two entries.
#include <string>

#include "platform/base/CriticalSection.h"
#include "platform/base/WinTypes.h"

class CLog {
 public:
  // A log of the given file. An empty path disables the log: it writes nothing, ever. Otherwise a file
  // larger than kMaxStartSize bytes is deleted (the only rotation there is), then the start line is
  // written.
  explicit CLog(const std::string& strPath);
  // Writes the stop line unless disabled.
  ~CLog();
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  // Appends one entry: LF "[" stamp "]:" LF text LF with the header, LF text LF without, every LF
  // written as CR LF. False for an empty text, for a disabled log, and when the file cannot be opened
  // or written (also while another process holds it: the entry is then dropped, the next one tries
  // again). Safe to call from any thread; each entry is written whole.
  bool Write(const std::string& strText, BOOL bHeader);
  // A line that must not be lost (what the settings could not load or save): written as a header entry,
  // or, when the log cannot take it (disabled, not writable), on standard error as "Ornvis: " text.
  void Report(const std::string& strText);
  // Why the log cannot be written, with its path; empty while it can. The first time the file cannot be
  // opened or written, this line also goes to standard error, once per log.
  std::string GetProblemText() const;

  // The local time now as "05/Aug/2019 at 14:03", with English month names whatever the locale.
  static std::string GetTimeStamp();

  // A file above this size is deleted when a log starts; one of exactly this size is kept.
  static constexpr long long kMaxStartSize = 51200;

 private:
  bool AppendEntry(const std::string& text, bool header);
  void NoteProblem(const std::string& what, int error);

  std::string m_strPath;
  bool m_bDisabled;
  mutable CCriticalSection m_cs;
  std::string m_strProblem;  // guarded by m_cs
  bool m_bProblemTold = false;
};

// The program's log file: <roaming application-data folder>/Ornvis/Ornvis.log; empty when there is no
// such folder (the program then runs without a log).
std::string DefaultLogPath();
