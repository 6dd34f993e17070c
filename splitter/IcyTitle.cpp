/*
 * Cuts the value out after its key, strips one quote from each end, and writes the title only on
 * success.
 */
#include "splitter/IcyTitle.h"

bool ParseIcyStreamTitle(const std::string& block, std::string* title) {
  static const std::string kKey = "StreamTitle=";
  const size_t at = block.find(kKey);
  if (at == std::string::npos) return false;
  std::string text = block.substr(at + kKey.size());
  // With no semicolon, find gives npos and substr keeps the rest.
  text = text.substr(0, text.find(';'));
  if (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.erase(0, 1);
  if (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.pop_back();
  if (text.empty()) return false;
  *title = text;
  return true;
}
