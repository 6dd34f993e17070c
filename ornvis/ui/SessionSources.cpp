/*
 * Keeps at most one video capture and one audio capture, each built from a broadcast parameter
 * block when it is started. A start constructs the capture object and keeps it only when
 * StartCapture returns 0; otherwise the error text is handed out and the object destroyed. The two
 * slots are independent of each other, and the delete calls simply empty them.
 */
#include "ornvis/ui/SessionSources.h"

#include "include/BroadcastParameters.h"
#include "ornvis/engine/AudioCapture.h"
#include "ornvis/engine/VideoCapture.h"
#include "platform/base/Unicode.h"

namespace {

std::string Utf8Of(const WCHAR* text, std::size_t capacity) {
  // The scan stops at capacity, so a name that fills its array without a terminator is still read
  // within bounds.
  std::size_t length = 0;
  while (length < capacity && text[length] != 0) ++length;
  return Utf16ToUtf8(std::u16string(text, length));
}

class CCaptureSources : public ISessionSources {
 public:
  bool StartVideo(void* context, const BroadcastParameters& block, SampleBufferCallback callback,
                  std::string& error) override {
    m_pVideo = std::make_unique<CVideoCapture>(context, block.iWidth, block.iHeight, block.iFPS, callback,
                                               Utf8Of(block.wszVideoSource, kBroadcastTextSize), false);
    if (m_pVideo->StartCapture() == 0) return true;
    // Taken before the reset, because the text comes from the object the reset destroys.
    error = m_pVideo->ErrorText();
    m_pVideo.reset();
    return false;
  }
  bool StartAudio(void* context, const BroadcastParameters& block, SampleBufferCallback callback,
                  std::string& error) override {
    m_pAudio = std::make_unique<CAudioCapture>(context, callback, Utf8Of(block.wszAudioSource, kBroadcastTextSize));
    if (m_pAudio->StartCapture() == 0) return true;
    error = m_pAudio->ErrorText();
    m_pAudio.reset();
    return false;
  }
  void DeleteAudio() override { m_pAudio.reset(); }
  void DeleteVideo() override { m_pVideo.reset(); }

 private:
  std::unique_ptr<CVideoCapture> m_pVideo;
  std::unique_ptr<CAudioCapture> m_pAudio;
};

}  // namespace

std::unique_ptr<ISessionSources> MakeCaptureSources() { return std::make_unique<CCaptureSources>(); }
