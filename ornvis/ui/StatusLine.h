#pragma once
// The main window's status line: the processor load, then what runs beside the source (a recording,
// picture in picture, a broadcast).
#include <optional>
#include <string>

struct StatusParts {
  int cpuLoad = 0;
  bool recording = false;
  std::optional<std::string> recorderText;  // none: no recorder object (a roll-over that failed)
  bool pip = false;
  std::optional<std::string> broadcastText;  // none: no broadcaster object
};

// "CPU: 12%", then " | Rec: " and the recorder's text, " | PiP", " | RTMP: " and the broadcaster's text.
// "CPU" is never translated.
std::string ComposeStatusLine(const StatusParts& parts);

// The status line's tooltip: one line for each part, in the toolkit's own line breaks.
std::string ComposeStatusToolTip(const std::string& cpu, const std::string& rec, const std::string& pip,
                                 const std::string& rtmp);
