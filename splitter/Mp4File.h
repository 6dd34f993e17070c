#pragma once
// A local file read box by box (Mp4Boxes.h).
#include <cstdint>
#include <fstream>
#include <string>

#include "splitter/Mp4Boxes.h"

class CMp4File {
 public:
  explicit CMp4File(const std::string& path);
  CMp4File(const CMp4File&) = delete;
  CMp4File& operator=(const CMp4File&) = delete;
  bool ok() const { return m_ok; }
  std::uint64_t size() const { return m_size; }
  // Reads from this file; valid while it lives.
  const Mp4ReadAt& reader() const { return m_read; }

 private:
  std::ifstream m_in;
  bool m_ok = false;
  std::uint64_t m_size = 0;
  Mp4ReadAt m_read;
};
