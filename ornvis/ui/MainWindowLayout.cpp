#include "ornvis/ui/MainWindowLayout.h"

#include "ornvis/ui/CommandIds.h"

const std::vector<ControlTemplate>& MainWindowControls() {
  using K = ControlKind;
  // Rows from the top: source format and mode; webcam and recording; files; clip position or desktop and
  // image tools; audio track and banner; status line. Controls of different modes share places: only the
  // current mode's are shown.
  // Every control is as high as the toolkit draws its buttons and lists (34), and every labelled one as wide
  // as its longest text in the five languages ("Налаштування", "Відкрити файл", "Banner ausblenden"); the
  // resolution list as its widest entry ("1280x800  16:10").
  static const std::vector<ControlTemplate> controls = {
      {IDC_STATIC_RESOLUTIONS, K::Label, 10, 14, 110, 20, "Resolutions:"},
      {IDC_RESOLUTION_LIST, K::ComboBox, 120, 7, 168, 34, ""},
      {IDC_STATIC_FRAMERATE, K::Label, 296, 14, 112, 20, "Frame rate:"},
      {IDC_FRAMERATE_LIST, K::ComboBox, 410, 7, 70, 34, ""},
      {IDC_MODE, K::ReadOnlyEdit, 488, 7, 152, 34, ""},
      {IDC_WEBCAM_LIST, K::ComboBox, 10, 43, 190, 34, ""},
      {IDC_CONFIG, K::Button, 208, 43, 146, 34, "Config"},
      {IDC_RECORD, K::Button, 362, 43, 190, 34, "Record into a file"},
      {IDC_RECORD_PAUSE, K::BitmapButton, 560, 43, 36, 34, ""},
      {IDC_PAUSE_PLAY, K::BitmapButton, 604, 43, 36, 34, ""},
      {IDC_CLIP_PATH, K::ReadOnlyEdit, 10, 79, 320, 34, ""},
      {IDC_IMAGE_PATH, K::ReadOnlyEdit, 10, 79, 320, 34, ""},
      {IDC_OPEN_FILE, K::Button, 338, 79, 146, 34, "Open file"},
      {IDC_LISTEN, K::CheckBox, 492, 85, 148, 22, "Listen to sound"},
      {IDC_CLIP_POSITION, K::Slider, 10, 115, 460, 34, ""},
      {IDC_CLIP_TIME, K::ReadOnlyEdit, 480, 115, 160, 34, ""},
      {IDC_SELECT_AREA, K::Button, 10, 115, 160, 34, "Select area"},
      {IDC_FULL_AREA, K::Button, 180, 115, 160, 34, "Full area"},
      {IDC_ROTATE_LEFT, K::BitmapButton, 362, 115, 36, 34, ""},
      {IDC_ROTATE_RIGHT, K::BitmapButton, 404, 115, 36, 34, ""},
      {IDC_STATIC_AUDIOTRACK, K::Label, 10, 158, 140, 20, "Audio track:"},
      {IDC_AUDIOTRACK_LIST, K::ComboBox, 150, 151, 200, 34, ""},
      {IDC_HIDE_BANNER, K::Button, 362, 151, 166, 34, "Hide banner"},
      {IDC_STATUS, K::ReadOnlyEdit, 10, 189, 630, 34, ""},
  };
  return controls;
}
