#include "ornvis/ui/StatusLine.h"

#include <cstdio>

std::string ComposeStatusLine(const StatusParts& parts) {
  char cpu[32];
  std::snprintf(cpu, sizeof cpu, "%s: %i%%", "CPU", parts.cpuLoad);
  std::string line = cpu;
  if (parts.recording) line += " | Rec: " + parts.recorderText.value_or("");
  if (parts.pip) line += " | PiP";
  if (parts.broadcastText) line += " | RTMP: " + *parts.broadcastText;
  return line;
}

std::string ComposeStatusToolTip(const std::string& cpu, const std::string& rec, const std::string& pip,
                                 const std::string& rtmp) {
  // The parts were separated by carriage returns, which GTK's tooltips show as nothing: a line feed breaks
  // the line there.
  return "CPU: " + cpu + "\nRec: " + rec + "\nPiP: " + pip + "\nRTMP: " + rtmp;
}
