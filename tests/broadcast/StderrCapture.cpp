/*
 * Points descriptor 2 at a temporary file until the destructor restores the saved descriptor and
 * deletes the file.
 */
#include "StderrCapture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

CStderrCapture::CStderrCapture() {
  char name[] = "/tmp/broadcast-stderr-XXXXXX";
  const int fd = mkstemp(name);
  m_path = name;
  // Text buffered earlier must still go to the old target.
  std::fflush(stderr);
  m_saved = dup(2);
  dup2(fd, 2);
  close(fd);
}

CStderrCapture::~CStderrCapture() {
  std::fflush(stderr);
  dup2(m_saved, 2);
  close(m_saved);
  unlink(m_path.c_str());
}

std::string CStderrCapture::Text() {
  std::fflush(stderr);
  std::ifstream in(m_path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
