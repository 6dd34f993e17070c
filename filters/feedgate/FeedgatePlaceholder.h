#pragma once
// CFeedgatePlaceholder: the picture the camera shows while no frame is published, "Filter.png" beside the
// camera library. It is decoded once (bottom row first, as the frames are), then kept resized to the output
// size; a resize happens again only when the output size or interpolation changes. A missing or
// undecodable file gives black frames: the camera goes on serving samples either way.
#include <cstddef>
#include <string>

#include <opencv2/core.hpp>

#include "platform/base/WinTypes.h"

class CFeedgatePlaceholder {
 public:
  // The picture file is directory + "Filter.png"; an empty directory means the current directory.
  explicit CFeedgatePlaceholder(std::string directory);

  // Writes the placeholder at W x H (rows of W*3 bytes) into buffer: min(size, W*H*3) bytes of it, the rest
  // of the buffer black. Never throws: it runs on the streaming thread.
  void Render(BYTE* buffer, std::size_t size, int W, int H, int interpolation) noexcept;
  // Decodes the picture and sizes it for W x H with interpolation 0 (what Render is asked for while no frame
  // is published), so that the streaming thread only copies it. Called while the stream starts: a program
  // may end with its camera still streaming, and the decoder's own tables are freed as the program ends.
  void PrepareAhead(int W, int H) noexcept;

  const std::string& Path() const { return m_path; }

 private:
  bool Prepare(int W, int H, int interpolation);

  std::string m_path;
  bool m_bLoadTried = false;
  cv::Mat m_original;  // as decoded, flipped
  cv::Mat m_sized;     // at the last output size
  int m_nSizedInterpolation = -1;
};

// The directory of the camera library that contains this code, with its trailing '/': the library's path
// with the first occurrence of its file name "Feedgate.so" removed. Empty when the code is not in a file of
// that name (then the placeholder is looked for in the current directory).
std::string FeedgateModuleDirectory();
