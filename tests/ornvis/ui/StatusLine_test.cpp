// The status line's parts and order, and its tooltip as GTK shows it.
#include "ornvis/ui/StatusLine.h"

#include <gtest/gtest.h>

TEST(StatusLine, PartsFollowTheLoadInTheirOrder) {
  struct Case {
    const char* label;
    StatusParts parts;
    const char* line;
  };
  StatusParts idle;
  idle.cpuLoad = 12;
  // Each later state is a copy of an earlier one, so every expected line starts with the same CPU:
  // 12%.
  StatusParts recording = idle;
  recording.recording = true;
  recording.recorderText = "12.40Sec, 3.57MB, 2";
  // The recording flag alone makes the Rec part appear; without a recorder text its label stands
  // with nothing after it.
  StatusParts lostRecorder = idle;
  lostRecorder.recording = true;  // the recording runs on, but its roll-over lost the recorder
  StatusParts pipAndBroadcast = idle;
  pipAndBroadcast.pip = true;
  pipAndBroadcast.broadcastText = "2.5 Mbit/s";
  StatusParts refusedBroadcast = idle;
  // Setting an empty text is not the same as leaving it unset: idle prints no RTMP part, while
  // this one prints the bare label.
  refusedBroadcast.broadcastText = "";
  StatusParts everything = recording;
  everything.pip = true;
  everything.broadcastText = "delay 1s";
  const Case cases[] = {
      {"idle", idle, "CPU: 12%"},
      {"recording", recording, "CPU: 12% | Rec: 12.40Sec, 3.57MB, 2"},
      {"recording without recorder", lostRecorder, "CPU: 12% | Rec: "},
      {"inset and broadcast", pipAndBroadcast, "CPU: 12% | PiP | RTMP: 2.5 Mbit/s"},
      {"broadcaster after a refused start", refusedBroadcast, "CPU: 12% | RTMP: "},
      {"all", everything, "CPU: 12% | Rec: 12.40Sec, 3.57MB, 2 | PiP | RTMP: delay 1s"},
  };
  for (const Case& c : cases) EXPECT_EQ(ComposeStatusLine(c.parts), c.line) << c.label;
}

// The four texts keep the order of the arguments, and no line break follows the last.
TEST(StatusLine, ToolTipBreaksItsLinesTheWayGtkShowsThem) {
  EXPECT_EQ(ComposeStatusToolTip("load", "result", "on", "stream"), "CPU: load\nRec: result\nPiP: on\nRTMP: stream");
}
