#pragma once
#include <string>

// Captures what the library writes to stderr (its message box) while alive.
class CStderrCapture {
 public:
  CStderrCapture();
  ~CStderrCapture();
  std::string Text();

 private:
  int m_saved = -1;
  std::string m_path;
};
