#pragma once
// What an open may cost, checked from the source's own bytes before the library's MP4/MOV reader takes them
// (Mp4SampleTables.h), whichever way the source reaches the library: a byte stream handed in, or a name the
// library opens itself (a path, a file: URL, any other scheme). A source that can seek is read through before
// the open; one that cannot is watched as the library reads it (Mp4StreamGuard.h).
#include <cstdint>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

#include "splitter/Mp4StreamGuard.h"

class COpenCostCheck {
 public:
  COpenCostCheck() = default;
  COpenCostCheck(const COpenCostCheck&) = delete;
  COpenCostCheck& operator=(const COpenCostCheck&) = delete;

  // Checks a byte stream before the library reads it. False when it is refused already.
  bool Check(AVIOContext* pb);
  // Makes `format` check the input it opens by name, when the library opens it (before avformat_open_input;
  // uses the context's opaque value).
  void Hook(AVFormatContext* format);
  // Whether the source was refused, at the open or as a stream that cannot seek went on.
  bool Refused() const { return m_refused || (m_guard && m_guard->Refused()); }
  // Stops watching a stream that cannot seek: before the stream is closed, or with `closed` after the library
  // has closed it itself.
  void Release(bool closed = false);

 private:
  static int OpenInput(AVFormatContext* format, AVIOContext** pb, const char* url, int flags, AVDictionary** options);

  decltype(AVFormatContext::io_open) m_libraryOpen = nullptr;
  bool m_inputOpened = false;
  bool m_refused = false;
  std::unique_ptr<CMp4StreamGuard> m_guard;
};
