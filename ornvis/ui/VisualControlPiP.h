#pragma once
// CVisualControlPiP: the dialog in which the user turns picture in picture on. The user picks the second
// source (a webcam, or a video file), sees it live in a frame laid over the main window's preview, moves
// and resizes that frame, and confirms with "Set PiP". After OK the main window reads m_typeMode,
// m_rcInset (preview-window pixels, the frame's border included) and m_strSource; Cancel changes nothing.
//
// The preview source runs only while the dialog is open: OK and Cancel stop and release it (the main
// window may open the same webcam as the inset right after), and only then does the frame go.
// UI thread only, except DrawPiPFrame, which the preview graph calls on its streaming thread.
#include <wx/dialog.h>
#include <wx/timer.h>

class wxEventLoopBase;

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ornvis/engine/CaptureOwner.h"
#include "ornvis/engine/PiPPreviewSink.h"
#include "ornvis/ui/InsetPicture.h"

class wxButton;
class wxChoice;
class wxTextCtrl;
class CPositionDialog;
class CPiPWebcamCapture;
class CPiPVideoClipCapture;

// What the dialog needs of the main window.
struct PiPDialogContext {
  ICaptureOwner* owner = nullptr;  // log, and the error boxes of the preview sources
  wxWindow* preview = nullptr;     // the main window's preview: the inset frame is laid over it
  // The webcams the inset may use: the main window's list without the main source's webcam.
  std::function<std::vector<std::string>()> webcamNames;
};

class CVisualControlPiP : public wxDialog, public IPiPPreviewSink {
 public:
  static constexpr int kWebcam = 0;
  static constexpr int kVideoClip = 1;

  // parent: the main window; the dialog's bottom edge is put on its bottom edge.
  CVisualControlPiP(wxWindow* parent, PiPDialogContext context);
  ~CVisualControlPiP() override;

  // Runs the dialog with every other window of the program disabled, in an event loop of its own. GTK's
  // modal grab is not used: it would keep the pointer from the inset frame, a window of its own.
  int ShowModal() override;
  void EndModal(int code) override;
  bool IsModal() const override { return m_pModalLoop != nullptr; }

  // Results, valid after OK.
  int m_typeMode = kWebcam;
  RECT m_rcInset{0, 0, 0, 0};
  std::string m_strSource;

  // The file chooser of "Load file"; tests put their own here.
  std::function<std::optional<std::string>()> m_fnChooseFile;

  // Replaces the running preview with one of name (a webcam name or a clip path, by m_typeMode); "Set PiP"
  // is enabled when it runs.
  void StartPreview(const std::string& name);
  bool PreviewRunning() const;
  CPositionDialog* PositionDialog() { return m_pPositionDialog.get(); }
  const CInsetPicture& Picture() const { return m_picture; }
  void SelectType(int typeMode);
  void SelectWebcam(int index);
  void OnLoadFile();

  // IPiPPreviewSink
  void DrawPiPFrame(const PiPPreviewFrame& frame) override;
  std::string FirstPiPWebcam() override;
  void ShowPiPError(const std::string& text);

 private:
  void CreateControls();
  void SetTexts();
  void PlaceOverMainBottom(wxWindow* mainWindow);
  void OnTypeChanged();
  void OnWebcamChanged();
  void OnOK();
  void OnCancel();
  // Stops and deletes the preview source; after it no frame arrives any more.
  void StopPreview();
  void Finish(int code);

  PiPDialogContext m_context;
  std::unique_ptr<CPositionDialog> m_pPositionDialog;
  wxButton* m_btnOK = nullptr;
  wxButton* m_btnCancel = nullptr;
  wxChoice* m_cbType = nullptr;
  wxChoice* m_cbWebcam = nullptr;
  wxTextCtrl* m_edPath = nullptr;
  wxButton* m_btnLoad = nullptr;
  wxTimer m_timer;
  std::unique_ptr<CPiPWebcamCapture> m_pWebcamPreview;
  std::unique_ptr<CPiPVideoClipCapture> m_pClipPreview;
  std::string m_strPreviewed;  // the source the running preview shows
  CInsetPicture m_picture;
  wxEventLoopBase* m_pModalLoop = nullptr;
  std::atomic<bool> m_bRefreshPosted{false};
};
