/*
 * Gathers text in one string under a mutex and gives it away whole by swapping it with an empty
 * local.
 */
#include "ornvis/ui/GatheredLog.h"

std::optional<std::string> CGatheredLog::Append(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::lock_guard<std::mutex> lock(m_lock);
  m_strText += text;
  // Measured before the line feed is added: at a limit of 10, nine characters stay although ten
  // are then stored.
  const std::size_t length = m_strText.size();
  if (m_strText.back() != '\n') m_strText += '\n';
  if (length < m_nFlushAt) return std::nullopt;
  std::string all;
  all.swap(m_strText);
  return all;
}

std::string CGatheredLog::AppendAndTake(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_strText += line;
  std::string all;
  all.swap(m_strText);
  return all;
}

std::string CGatheredLog::Take() {
  std::lock_guard<std::mutex> lock(m_lock);
  std::string all;
  all.swap(m_strText);
  return all;
}
