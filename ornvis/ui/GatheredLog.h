#pragma once
// The library's log lines, gathered and handed to the main log in larger entries. Lines come from the
// library's encoder and sender threads and from the UI thread (inside Start and Stop) at the same time, so
// everything here runs under one lock.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

class CGatheredLog {
 public:
  explicit CGatheredLog(std::size_t flushAt) : m_nFlushAt(flushAt) {}

  // Appends the text and a line feed when the gathered text does not end with one; an empty text is
  // dropped. Returns the whole gathered text (and empties it) once the length after the append of the text
  // reaches the limit.
  std::optional<std::string> Append(const std::string& text);
  // Appends the line and returns everything at once.
  std::string AppendAndTake(const std::string& line);
  // Everything gathered; empty when nothing is.
  std::string Take();
  void Clear() { Take(); }

 private:
  std::mutex m_lock;  // guards m_strText
  std::string m_strText;
  const std::size_t m_nFlushAt;
};
