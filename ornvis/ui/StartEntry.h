#pragma once
// The start entry of the log: what the program runs on and with, by source mode.
#include <string>

struct StartEntryInput {
  int sourceMode = 0;          // 0 webcam, 1 video clip, 2 desktop, 3 image (others: webcam)
  std::string osLabel;         // "Win7" ... "WIN10_ATUMN_1809"
  std::string programVersion;  // "1.0.0.0"
  std::string webcam;          // the settings' webcam name
  std::string videoClip;
  std::string image;
  int width = 0, height = 0, frameRate = 0, resize = 0;
  int screenWidth = 0, screenHeight = 0;
  bool autorun = false;
  std::string cpuLabel;  // the translated IDS_TEXT_CPU
  int cpuLoad = 0;
};

std::string FormatStartEntry(const StartEntryInput& in);
