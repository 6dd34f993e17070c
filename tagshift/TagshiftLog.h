#pragma once
// The renaming tool's log: it appends to the main program's log file, in the same format and taking the
// file the same way, so that both programs' entries interleave whole. Every entry is stamped and starts
// with "Tagshift: ". At start a file above kMaxStartSize bytes is deleted (a tighter limit than the main
// program's, so the tool's run never finds an overgrown file).
//
// Run as root for a user, the file is written as that user: a file the tool re-created owned by root
// could no longer be opened by the main program, whose entries would then be lost without a word.
#include <optional>
#include <string>

#include "tagshift/InvokingUser.h"

class CTagshiftLog {
 public:
  // An empty path disables the log. Otherwise deletes an oversized file and writes the start line.
  CTagshiftLog(std::string path, std::optional<InvokingUser> owner);
  // Writes the stop line.
  ~CTagshiftLog();
  CTagshiftLog(const CTagshiftLog&) = delete;
  CTagshiftLog& operator=(const CTagshiftLog&) = delete;

  // Appends "Tagshift: " text with the time-stamp header; a file that cannot be taken drops the entry.
  void Write(const std::string& text);

  static constexpr long long kMaxStartSize = 10240;

 private:
  void Append(const std::string& text, bool header);

  std::string m_path;
  std::optional<InvokingUser> m_owner;
};

// The log file of the user this run acts for: <roaming application-data folder>/Ornvis/Ornvis.log, the
// roaming folder made when missing; empty when there is none.
std::string TagshiftLogPath(const std::optional<InvokingUser>& owner);
