#pragma once
// The picture-in-picture dialog's side of a preview source, recorded: the frames it was handed (the last
// one copied whole, within the length it was given) and the first webcam it lists.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ornvis/engine/PiPPreviewSink.h"

class CFakePreviewSink : public IPiPPreviewSink {
 public:
  void DrawPiPFrame(const PiPPreviewFrame& frame) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_last = frame;
    m_bytes.assign(frame.data, frame.data + frame.length);
    m_last.data = nullptr;
    ++m_count;
  }
  std::string FirstPiPWebcam() override { return firstWebcam; }

  int Count() const { return m_count.load(); }
  PiPPreviewFrame Last(std::vector<BYTE>* bytes) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (bytes != nullptr) *bytes = m_bytes;
    return m_last;
  }

  std::string firstWebcam;

 private:
  std::mutex m_lock;
  PiPPreviewFrame m_last;
  std::vector<BYTE> m_bytes;
  std::atomic<int> m_count{0};
};
