#pragma once
// The broadcast service dialog, one per service (Twitch with its ingest servers ranked by connect time,
// Facebook, YouTube, a custom server). It creates the block, owns it and frees it; after a refusal it has
// none and closes itself. On Continue it completes the block and stores the service's choices.
#include <wx/dialog.h>

#include <memory>
#include <string>
#include <vector>

#include "include/BroadcastParameters.h"
#include "ornvis/ui/IngestPinger.h"
#include "ornvis/ui/RecordParameters.h"

struct ArchSettings;
class wxButton;
class wxChoice;
class wxTextCtrl;
class wxStaticText;

// A service's places in the settings record and its texts.
struct BroadcastService {
  int index;        // BroadcastChannel
  int block;        // ArchServiceBlock
  int encoderSlot;  // ArchEncoderService
  const char* titleKey;
};
// The row of a service index (0, 2, 3, 4); null for any other.
const BroadcastService* FindBroadcastService(int index);

// The address of the ingest-server list: $ORNVIS_INGEST_API (tests) or the service's API host, then the path.
std::string IngestListUrl();

class CTwitchTVParameters : public wxDialog {
 public:
  CTwitchTVParameters(wxWindow* parent, SessionDialogContext context, ArchSettings& settings, int service,
                      const std::string& clipPath, const std::string& imagePath);

  bool m_bRefused = false;
  std::unique_ptr<BroadcastParameters> m_pParams;

  bool Complete();
  // What a user types and picks: the server URL (services other than Twitch), the key, an audio input whose
  // name contains the text; false when no input matches.
  bool FillIn(const std::string& url, const std::string& key, const std::string& audioContaining);

 private:
  void Prepare();
  void Refuse();
  bool LoadIngestList();
  void FillAudioSources();
  void FillFrameSizes();
  void ApplyFrameSize(int index);
  void OnShowKey();
  void OnPaste();
  void OnBitrateType();
  void OnOk();
  std::string& StoredAudioDevice();

  SessionDialogContext m_context;
  ArchSettings& m_settings;
  int m_nService;
  const BroadcastService* m_pService;
  std::string m_strClipPath;
  std::string m_strImagePath;
  bool m_bKeyShown = false;
  std::vector<IngestServer> m_vServers;
  std::vector<std::pair<int, int>> m_vFrameSizes;
  wxChoice* m_cbAudioSource = nullptr;
  wxChoice* m_cbServers = nullptr;
  wxTextCtrl* m_edServerURL = nullptr;
  wxTextCtrl* m_edKey = nullptr;
  wxTextCtrl* m_edKeyShown = nullptr;
  wxButton* m_btnShow = nullptr;
  wxChoice* m_cbEncoder = nullptr;
  wxChoice* m_cbBitrateType = nullptr;
  wxChoice* m_cbResolution = nullptr;
  wxTextCtrl* m_edVideoBitrate = nullptr;
  wxChoice* m_cbAudioBitrate = nullptr;
  wxChoice* m_cbQuality = nullptr;
  wxButton* m_btnContinue = nullptr;
};
