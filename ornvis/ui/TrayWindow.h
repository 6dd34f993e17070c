#pragma once
// CTrayWindow: the small always-on-top popup that shows the program's output while the main window sits in
// the tray. It gets its picture the way any other program would: the camera source filter, loaded in this
// process, reads the shared frame section, and a windowless renderer draws into the popup. While the popup
// exists the main window's feed flag makes the frame sinks publish into that section.
//
// Made, shown and deleted on the UI thread by the main window's tray commands. The object may exist without
// a shown popup (no frame size yet, or a graph that failed): the next tray command deletes it. It is ended
// with Destroy, which stops the graph and clears the feed flag at once; the toolkit deletes it later.
#include <wx/frame.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/base/WinTypes.h"
#include "platform/ui/WindowMessages.h"

struct FeedState;
class CTrayPreviewGraph;

// What the popup needs of the main window.
struct TrayWindowOwner {
  wxWindow* window = nullptr;  // owns the popup; the display it is on gives the work area
  FeedState* feed = nullptr;   // its tray-preview flag, set while the popup exists
  SIZE frameSize{0, 0};        // the running source's frame size; 0 x 0 when none runs
  std::function<void(const std::string&)> log;
};

class CTrayWindow : public wxFrame {
 public:
  // Places, creates and shows the popup and runs its graph; logs what failed and stays hidden then.
  explicit CTrayWindow(const TrayWindowOwner& owner);
  ~CTrayWindow() override;
  CTrayWindow(const CTrayWindow&) = delete;
  CTrayWindow& operator=(const CTrayWindow&) = delete;

  // Stops the graph and clears the feed flag now; the window itself goes when the toolkit is idle.
  bool Destroy() override;

  // The graph runs and the popup is shown.
  bool Running() const;
  // The picture size the graph was built for (0 x 0 without a frame size).
  SIZE PictureSize() const { return m_picture; }
  // Has the renderer draw its latest picture again.
  bool RepaintVideo();

 private:
  bool CreatePopup(const RECT& place);
  RECT PlacePopup() const;
  // Everything the destructor and Destroy must do once: graph, flag, video window.
  void Teardown();

  TrayWindowOwner m_owner;
  SIZE m_picture{0, 0};
  bool m_bCreated = false;
  bool m_bTornDown = false;
  HWND m_hVideo = nullptr;  // the popup as the renderer knows it
  std::unique_ptr<CTrayPreviewGraph> m_pGraph;
};
