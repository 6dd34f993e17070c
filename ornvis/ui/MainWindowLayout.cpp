#include "ornvis/ui/MainWindowLayout.h"

#include "ornvis/ui/CommandIds.h"

const std::vector<ControlTemplate>& MainWindowControls() {
  using K = ControlKind;
  // Rows from the top: source format and mode; webcam and recording; files; clip position or desktop and
  // image tools; audio track and banner; status line. Controls of different modes share places: only the
  // current mode's are shown.
  static const std::vector<ControlTemplate> controls = {
      {IDC_STATIC_RESOLUTIONS, K::Label, 10, 14, 110, 20, "Resolutions:"},
      {IDC_RESOLUTION_LIST, K::ComboBox, 120, 10, 130, 28, ""},
      {IDC_STATIC_FRAMERATE, K::Label, 262, 14, 120, 20, "Frame rate:"},
      {IDC_FRAMERATE_LIST, K::ComboBox, 382, 10, 70, 28, ""},
      {IDC_MODE, K::ReadOnlyEdit, 462, 10, 178, 28, ""},
      {IDC_WEBCAM_LIST, K::ComboBox, 10, 46, 240, 28, ""},
      {IDC_CONFIG, K::Button, 262, 46, 90, 28, "Config"},
      {IDC_RECORD, K::Button, 362, 46, 190, 28, "Record into a file"},
      {IDC_RECORD_PAUSE, K::BitmapButton, 560, 46, 36, 28, ""},
      {IDC_PAUSE_PLAY, K::BitmapButton, 604, 46, 36, 28, ""},
      {IDC_CLIP_PATH, K::ReadOnlyEdit, 10, 82, 340, 28, ""},
      {IDC_IMAGE_PATH, K::ReadOnlyEdit, 10, 82, 340, 28, ""},
      {IDC_OPEN_FILE, K::Button, 362, 82, 120, 28, "Open file"},
      {IDC_LISTEN, K::CheckBox, 492, 86, 148, 22, "Listen to sound"},
      {IDC_CLIP_POSITION, K::Slider, 10, 118, 460, 28, ""},
      {IDC_CLIP_TIME, K::ReadOnlyEdit, 480, 118, 160, 28, ""},
      {IDC_SELECT_AREA, K::Button, 10, 118, 160, 28, "Select area"},
      {IDC_FULL_AREA, K::Button, 180, 118, 160, 28, "Full area"},
      {IDC_ROTATE_LEFT, K::BitmapButton, 362, 118, 36, 28, ""},
      {IDC_ROTATE_RIGHT, K::BitmapButton, 404, 118, 36, 28, ""},
      {IDC_STATIC_AUDIOTRACK, K::Label, 10, 158, 140, 20, "Audio track:"},
      {IDC_AUDIOTRACK_LIST, K::ComboBox, 150, 154, 200, 28, ""},
      {IDC_HIDE_BANNER, K::Button, 362, 154, 120, 28, "Hide banner"},
      {IDC_STATUS, K::ReadOnlyEdit, 10, 192, 630, 28, ""},
  };
  return controls;
}
