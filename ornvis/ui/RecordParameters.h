#pragma once
// The recording dialog: the container and file, the encoder and its rate control, the bit rates, the quality
// and the audio input of a recording. It creates the block, owns it and frees it; the record command reads
// m_bRefused and m_pParams after the modal run and builds the recorder before the dialog goes.
#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "include/BroadcastParameters.h"

class wxButton;
class wxChoice;
class wxTextCtrl;

// What the dialog takes from the main window.
struct SessionDialogContext {
  void* pParent = nullptr;  // the block's callback context (the window's IStreamHost)
  HWND hwndParent = nullptr;
  int nSourceMode = 0;
  bool bWebcamListEmpty = false;
  int nWidth = 0;
  int nHeight = 0;
  int nFPS = 25;
  std::function<void(const std::string& text, bool contact)> showError;
};

class CRecordParameters : public wxDialog {
 public:
  CRecordParameters(wxWindow* parent, SessionDialogContext context);

  bool m_bRefused = false;
  std::unique_ptr<BroadcastParameters> m_pParams;
  std::string m_strFileName;
  // The save dialog; tests put a chooser of their own here. Gets the container's filter and extension.
  std::function<std::optional<std::string>(const wxString& filter, const wxString& extension)> m_fnChooseFile;

  // Continue's checks and the block it completes; false (with the message shown) when it cannot.
  bool Complete();
  // The file-name button (1021).
  void OnFileName();
  // Selects the first audio input whose name contains the text; false when none does.
  bool SelectAudioSource(const std::string& containing);

 private:
  void Prepare();
  void FillAudioSources();
  void UpdateContinue();
  void OnFormat();
  void OnBitrateType();
  void OnOk();

  SessionDialogContext m_context;
  wxChoice* m_cbAudioSource = nullptr;
  wxChoice* m_cbFormat = nullptr;
  wxChoice* m_cbEncoder = nullptr;
  wxChoice* m_cbBitrateType = nullptr;
  wxChoice* m_cbAudioBitrate = nullptr;
  wxChoice* m_cbQuality = nullptr;
  wxTextCtrl* m_edFileName = nullptr;
  wxTextCtrl* m_edVideoBitrate = nullptr;
  wxButton* m_btnContinue = nullptr;
};

// The audio inputs as the recording sources find them (their friendly names), sorted.
std::vector<std::string> AudioInputNames();
// Copies UTF-8 text into a block's wide field; false (nothing copied) when it does not fit with its
// terminator.
bool CopyToWideField(const std::string& text, WCHAR* field, std::size_t capacity);
// The same for an 8-bit field.
bool CopyToNarrowField(const std::string& text, char* field, std::size_t capacity);
