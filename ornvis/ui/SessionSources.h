#pragma once
// The picture and the sound a recording or a broadcast takes: the program's own camera source under the
// dialog's video name, and the chosen audio input. Tests put sources of their own in place of these.
#include <memory>
#include <string>

#include "include/SampleBufferCallback.h"

struct BroadcastParameters;
class CVideoCapture;
class CAudioCapture;

class ISessionSources {
 public:
  virtual ~ISessionSources() = default;
  // Builds and runs the source; false with the source's own error text. A failed source is gone again.
  virtual bool StartVideo(void* context, const BroadcastParameters& block, SampleBufferCallback callback,
                          std::string& error) = 0;
  virtual bool StartAudio(void* context, const BroadcastParameters& block, SampleBufferCallback callback,
                          std::string& error) = 0;
  // Stops and deletes them, the sound first; no frame callback runs after these return.
  virtual void DeleteAudio() = 0;
  virtual void DeleteVideo() = 0;
};

// The real sources (CVideoCapture over the program's camera source, CAudioCapture).
std::unique_ptr<ISessionSources> MakeCaptureSources();
