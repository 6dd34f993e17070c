#pragma once
// The main window's small rules about its sources, kept apart from the window so that they are tested
// without a display: the labels of the resolution list, the frame-rate table, the rotation steps, and the
// frame size and inset of picture in picture.
#include <optional>
#include <string>
#include <vector>

#include "platform/base/UserMediaFolders.h"
#include "platform/base/WinTypes.h"

// The frame rates the webcam and desktop modes offer, in list order.
inline constexpr int kFrameRateTable[] = {5, 10, 15, 20, 25, 30};

// "1280x720  16:9" when height / width is below 0.66, else "640x480  4:3" (two blanks before the ratio).
std::string ResolutionLabel(int width, int height);

// Quarter turns of the image: left adds one and wraps 4 to 0; right subtracts one and wraps -4 to 0.
int RotateLeft(int rotation);
int RotateRight(int rotation);

// The frame the inset is placed in for each source mode. Webcam: the settings' size; desktop: the screen
// for the whole screen, else the smallest standard size holding the area; clip and image: the first entry
// of the source's resolutions, none when it has none.
struct PiPFrameInput {
  int mode = 0;
  SIZE webcam{640, 480};
  RECT desktopArea{0, 0, -1, -1};
  SIZE screen{0, 0};
  std::vector<std::pair<int, int>> resolutions;
};
std::optional<SIZE> PiPFrameSize(const PiPFrameInput& in);

// The inset chosen in preview pixels, clipped to the preview rectangle.
RECT ClipInsetToPreview(const RECT& inset, const RECT& preview);
// The clipped inset scaled from the preview to the frame by integer division; a preview without width or
// height gives an empty rectangle.
RECT InsetToFrame(const RECT& inset, const RECT& preview, SIZE frame);

// The audio track chosen by the list's selection: -1 without tracks, or for a selection that names none.
int ChosenAudioTrack(const std::vector<int>& tracks, int selection);

// The toolkit's wildcard for an open-file filter "Name|*.a;*.b|All files (*.*)|*.*|": the trailing bar
// goes, and every pattern is also given in upper case, since GTK matches patterns with case.
std::string FileDialogWildcard(const std::string& filter);
// Where a file dialog opens: the folder of the current file when that folder exists, else the user's
// media folder of the kind chosen (Videos for clips and recordings, Pictures for images), else the home.
std::string FileDialogFolder(const std::string& currentFile, UserMediaFolder fallback);

// The desktop area selector's caption: "Picture: 450x300 -> Frame: 512x384" with the labels translated.
std::string SelectAreaCaption(int width, int height, const std::string& pictureLabel, const std::string& frameLabel);
// The selector is never smaller than this: a smaller area could not be seen or grabbed.
inline constexpr int kSelectAreaMinWidth = 200;
inline constexpr int kSelectAreaMinHeight = 56;
