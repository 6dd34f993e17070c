#pragma once
// The window side of a capture graph, recorded: what was logged, which boxes were shown, how the layout
// and the saved format were asked to change.
#include <string>
#include <vector>

#include "ornvis/engine/CaptureOwner.h"

class CFakeCaptureOwner : public ICaptureOwner {
 public:
  void Log(const std::string& text) override { logs.push_back(text); }
  void ShowError(const std::string& text, int code, bool) override {
    boxes.push_back(code == 0 ? text : text + " [" + std::to_string(code) + "]");
  }
  HWND PreviewWindow() override { return previewWindow; }
  RECT PreviewClientRect() override { return clientRect; }
  void ResizeToVideo(int width, int height) override { resizedTo.push_back({width, height}); }
  void SaveVideoFormat(int height, int width, int fps) override { savedFormats.push_back({width, height, fps}); }
  FeedState* Feed() override { return feed; }
  void OnBnClickedPausePlay() override { ++pausePlayClicks; }

  std::string LastBox() const { return boxes.empty() ? "" : boxes.back(); }
  std::string LastLog() const { return logs.empty() ? "" : logs.back(); }

  std::vector<std::string> logs;
  std::vector<std::string> boxes;
  std::vector<std::vector<int>> resizedTo;
  std::vector<std::vector<int>> savedFormats;
  int pausePlayClicks = 0;
  HWND previewWindow = nullptr;
  FeedState* feed = nullptr;
  RECT clientRect{0, 0, 640, 480};
};
