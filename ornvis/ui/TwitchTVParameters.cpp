/*
 * Runs the dialog that collects the parameters for a broadcast to one streaming service and keeps
 * them in m_pParams. The constructor builds the controls, binds the events and calls Prepare,
 * which fills the lists from the source, the stored settings and, for Twitch, a server list
 * fetched over HTTP. If something needed is missing, Refuse drops the block and has the dialog
 * cancel itself. Continue leads through OnOk to Complete, which checks the fields, copies them
 * into the block and only then writes to m_settings. Server and frame size lists keep the order of
 * their vectors, so a selection serves directly as an index.
 */
#include "ornvis/ui/TwitchTVParameters.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>

#include "include/StandardFrameSizes.h"
#include "ornvis/engine/Arch.h"
#include "ornvis/ui/ErrorText.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/StreamTexts.h"
#include "platform/net/ConnectTime.h"
#include "platform/net/HttpGet.h"

namespace {

// Each row ties a channel index to the settings block with that service's key, URL and audio
// device, to the slot for its encoder choice, and to its title. block and encoderSlot index
// different arrays in m_settings, so they are not interchangeable.
constexpr BroadcastService kServices[] = {
    {CHANNEL_TWITCH, ArchServiceTwitch, ArchEncoderTwitch, "IDS_TEXT_TWITCHTV_PARAMETERS"},
    {CHANNEL_FACEBOOK, ArchServiceFacebook, ArchEncoderFacebook, "IDS_TEXT_FACEBOOK_PARAMETERS"},
    {CHANNEL_YOUTUBE, ArchServiceYouTube, ArchEncoderYouTube, "IDS_TEXT_YOUTUBE_PARAMETERS"},
    {CHANNEL_CUSTOM, ArchServiceCustom, ArchEncoderCustom, "IDS_TEXT_CUSTOM_PARAMETERS"},
};
constexpr const char* kServiceWebAddress = "https://www.twitch.tv";
constexpr const char* kClientId = "q7m2zt0wkd5x9hbr3lcp8vnj4ysaf6";
constexpr const char* kFacebookToken = "704519382266075|Xq7RmWb2KeYt9NsLp4Dc8VhGz3J";
// The whole list answer is read up to this size; a larger one is refused rather than cut mid-list.
constexpr std::size_t kMaxIngestAnswer = 1 << 20;

wxString Lang(const char* key) { return wxString::FromUTF8(GetLangStringByKey(key)); }

void AddRow(wxWindow* parent, wxFlexGridSizer* grid, const wxString& label, wxWindow* control) {
  grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(control, 1, wxEXPAND);
}

}  // namespace

// Returns a pointer into the constant table, so the caller must not free it. An index with no row
// gives nullptr, which Prepare turns into a refusal.
const BroadcastService* FindBroadcastService(int index) {
  for (const BroadcastService& service : kServices)
    if (service.index == index) return &service;
  return nullptr;
}

// The environment variable replaces only the scheme and host; unset or empty, the default stands.
// The path added behind it starts with a slash, so the value should end without one.
std::string IngestListUrl() {
  const char* api = std::getenv("ORNVIS_INGEST_API");
  return std::string(api != nullptr && *api != '\0' ? api : "https://api.twitch.tv") +
         "/kraken/ingests?client_id=" + kClientId;
}

CTwitchTVParameters::CTwitchTVParameters(wxWindow* parent, SessionDialogContext context, ArchSettings& settings,
                                         int service, const std::string& clipPath, const std::string& imagePath)
    : wxDialog(parent, wxID_ANY, "Ornvis"),
      m_context(std::move(context)),
      m_settings(settings),
      m_nService(service),
      m_pService(FindBroadcastService(service)),
      m_strClipPath(clipPath),
      m_strImagePath(imagePath) {
  if (m_pService != nullptr) SetTitle(Lang(m_pService->titleKey));
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  const bool twitch = service == CHANNEL_TWITCH;
  // Both server controls are made whichever service is chosen, because FillIn writes to
  // m_edServerURL in any case. Only the one in use gets a row in the grid; Complete reads the list
  // for Twitch and the text field for the rest.
  m_cbServers = new wxChoice(this, 1009);
  m_edServerURL = new wxTextCtrl(this, 1073, "", wxDefaultPosition, wxSize(320, -1));
  AddRow(this, grid, Lang(twitch ? "IDS_TEXT_SERVERLOCATION" : "IDS_TEXT_SERVERURL"),
         twitch ? static_cast<wxWindow*>(m_cbServers) : m_edServerURL);
  (twitch ? static_cast<wxWindow*>(m_edServerURL) : m_cbServers)->Hide();
  auto* keyRow = new wxBoxSizer(wxHORIZONTAL);
  // The toolkit cannot switch a field's password style: a hidden and a clear field take turns.
  m_edKey = new wxTextCtrl(this, 1071, "", wxDefaultPosition, wxSize(220, -1), wxTE_PASSWORD);
  m_edKeyShown = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(220, -1));
  m_edKeyShown->Hide();
  m_btnShow = new wxButton(this, 1039, Lang("IDS_TEXT_SHOW"));
  keyRow->Add(m_edKey, 1);
  keyRow->Add(m_edKeyShown, 1);
  keyRow->Add(m_btnShow, 0, wxLEFT, 4);
  keyRow->Add(new wxButton(this, 1030, Lang("IDS_TEXT_PASTE")), 0, wxLEFT, 4);
  grid->Add(new wxStaticText(this, 1072, Lang("IDS_TEXT_STREAMKEY")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(keyRow, 1, wxEXPAND);
  m_cbAudioSource = new wxChoice(this, 1007);
  m_cbEncoder = new wxChoice(this, 1010);
  m_cbBitrateType = new wxChoice(this, 1058);
  m_cbResolution = new wxChoice(this, 1008);
  m_edVideoBitrate = new wxTextCtrl(this, 1059, "");
  m_cbAudioBitrate = new wxChoice(this, 1064);
  m_cbQuality = new wxChoice(this, 1011);
  AddRow(this, grid, Lang("IDS_TEXT_AUDIOSOURCE_RECORDPARAMETER"), m_cbAudioSource);
  AddRow(this, grid, Lang("IDS_TEXT_ENCODERNAME"), m_cbEncoder);
  AddRow(this, grid, Lang("IDS_TEXT_BITRATETYPE"), m_cbBitrateType);
  AddRow(this, grid, Lang("IDS_TEXT_STAT_RESOLUTIONS"), m_cbResolution);
  AddRow(this, grid, Lang("IDS_TEXT_VIDEOBITRATE"), m_edVideoBitrate);
  AddRow(this, grid, Lang("IDS_TEXT_AUDIOBITRATE"), m_cbAudioBitrate);
  AddRow(this, grid, Lang("IDS_TEXT_QUALITY_RECORDPARAMETER"), m_cbQuality);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  m_btnContinue = new wxButton(this, wxID_OK, Lang("IDS_TEXT_CONTINUE_RECORDPARAMETER"));
  buttons->Add(m_btnContinue, 0, wxRIGHT, 8);
  buttons->Add(new wxButton(this, wxID_CANCEL, Lang("IDS_CANCEL_RECORDPARAMETER")));
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 1, wxALL | wxEXPAND, 10);
  top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 10);
  SetSizerAndFit(top);
  m_btnContinue->SetDefault();
  m_btnContinue->Disable();

  // The handler does not skip the event, so the toolkit's own OK handling stays out and OK closes
  // the dialog only when Complete accepts the fields.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnShowKey(); }, 1039);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnPaste(); }, 1030);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnBitrateType(); }, 1058);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplyFrameSize(m_cbResolution->GetSelection()); }, 1008);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    if (m_pParams) m_pParams->iAudioBitrate = kAudioBitrates[std::max(0, m_cbAudioBitrate->GetSelection())].value;
  }, 1064);
  Prepare();
}

void CTwitchTVParameters::Refuse() {
  m_bRefused = true;
  // Without the block, Complete and ApplyFrameSize return at once, so events arriving before the
  // dialog closes change no parameters.
  m_pParams.reset();
  // Initialisation ends with the refusal; the dialog closes as if cancelled once it runs.
  CallAfter([this] { EndModal(wxID_CANCEL); });
}

// Mode 1, the clip, has a slot of its own, so choosing a device there leaves the other modes'
// device alone. The result refers into m_settings: FillAudioSources copies from it, Complete
// assigns through it. m_pService must not be null.
std::string& CTwitchTVParameters::StoredAudioDevice() {
  const int slot = m_context.nSourceMode == 1 ? ArchSlotClipAudioDevice : ArchSlotAudioDevice;
  return m_settings.m_strService[m_pService->block][slot];
}

// Order matters: the service is checked before FillAudioSources reads its stored device, sizes and
// audio bit rates are listed before ApplyFrameSize selects among them, and Continue is enabled
// only once nothing can refuse any more.
void CTwitchTVParameters::Prepare() {
  m_pParams = std::make_unique<BroadcastParameters>(m_context.pParent, m_context.hwndParent);
  if (m_pService == nullptr) return Refuse();
  FillAudioSources();
  BroadcastParameters& block = *m_pParams;
  block.fAudioDelay = 0.0f;
  block.flagDisableAudio = false;
  block.nBroadcastChannel = static_cast<BroadcastChannel>(m_nService);
  block.iFPS = m_context.nFPS;
  const std::string* stored = m_settings.m_strService[m_pService->block];
  m_edKey->ChangeValue(wxString::FromUTF8(stored[ArchSlotStreamKey]));
  if (m_nService == CHANNEL_TWITCH) {
    if (!LoadIngestList()) return Refuse();
  } else {
    m_edServerURL->ChangeValue(wxString::FromUTF8(stored[ArchSlotServerUrl]));
  }
  // Stored values come from a file: only the entries the lists offer are taken.
  block.nEncoder = ENCODER_OPENH264;
  block.nBitrateType = BITRATE_CBR;
  block.nPixelFormat = PIXEL_BGR24;
  block.iKeyInterval = 2;
  block.nProfile = PROFILE_MAIN;
  m_cbEncoder->Append("Cisco OpenH264 (software)");
  m_cbEncoder->SetSelection(0);
  m_cbBitrateType->Append("CBR");
  m_cbBitrateType->Append("VBR");
  m_cbBitrateType->SetSelection(0);
  // What must exist depends on the source: mode 0 needs a webcam, 1 a clip path, 3 an image path,
  // and 2 asks for nothing.
  switch (m_context.nSourceMode) {
    case 0:
      if (m_context.bWebcamListEmpty) {
        if (m_context.showError) m_context.showError(GetLangStringByKey("IDS_TEXT_NOWEBCAM"), false);
        return Refuse();
      }
      break;
    case 1:
    case 3:
      if ((m_context.nSourceMode == 1 ? m_strClipPath : m_strImagePath).empty()) {
        if (m_context.showError) m_context.showError(GetLangStringByKey("IDS_TEXT_LOADFILE_BEFORESTREAMING"), false);
        return Refuse();
      }
      break;
    case 2: break;
    default:
      if (m_context.showError) m_context.showError("Incorrect type mode for record", true);
      return Refuse();
  }
  block.iWidth = m_context.nWidth;
  block.iHeight = m_context.nHeight;
  FillFrameSizes();
  m_cbQuality->Append(Lang("IDS_TEXT_QUALITYHIGH_RECORDPARAMETER"));
  m_cbQuality->Append(Lang("IDS_TEXT_QUALITYVERYHIGH_RECORDPARAMETER"));
  m_cbQuality->SetSelection(0);
  for (const AudioBitrateEntry& entry : kAudioBitrates) m_cbAudioBitrate->Append(entry.label);
  ApplyFrameSize(m_cbResolution->GetSelection());
  m_btnContinue->Enable();
}

void CTwitchTVParameters::FillAudioSources() {
  for (const std::string& name : AudioInputNames()) m_cbAudioSource->Append(wxString::FromUTF8(name));
  const std::string stored = StoredAudioDevice();
  int selection = 0;
  if (!stored.empty()) {
    // The match is case-sensitive on the whole name; a device that is gone gives -1 and so falls
    // back to the first entry.
    selection = std::max(0, m_cbAudioSource->FindString(wxString::FromUTF8(stored), true));
  } else if (m_context.nSourceMode == 1) {
    // With nothing stored for a clip, the first input whose name contains this text is preferred;
    // if none does, selection stays 0.
    for (unsigned i = 0; i < m_cbAudioSource->GetCount(); ++i)
      if (m_cbAudioSource->GetString(i).utf8_string().find("Ornvis Virtual Audio") != std::string::npos) {
        selection = static_cast<int>(i);
        break;
      }
  }
  // An empty list is left without a selection, which Complete later answers with a refusal.
  if (m_cbAudioSource->GetCount() > 0) m_cbAudioSource->SetSelection(selection);
}

bool CTwitchTVParameters::LoadIngestList() {
  // Only the body is examined, so a failed request shows itself through the status ParseIngestList
  // gives it. Each of the three bad statuses has its own message, and the Error one quotes the
  // answer.
  const HttpGetResult answer = HttpGet(IngestListUrl(), kMaxIngestAnswer, 10000);
  const IngestParseResult parsed = ParseIngestList(answer.body);
  if (parsed.status == IngestParse::Empty) {
    if (m_context.showError)
      m_context.showError(GetLangStringByKey("IDS_TEXT_CANNOTCONNECTSERVER") + ": " + kServiceWebAddress, false);
    return false;
  }
  if (parsed.status == IngestParse::Error) {
    if (m_context.showError)
      m_context.showError(std::string("Error for ") + kServiceWebAddress + ": " + CutForBox(answer.body), true);
    return false;
  }
  if (parsed.status == IngestParse::NoServer) {
    if (m_context.showError)
      m_context.showError(GetLangStringByKey("IDS_TEXT_NOANYSERVER") + ": " + kServiceWebAddress, false);
    return false;
  }
  CIngestPinger pinger(&MeasureConnectMs);
  for (const IngestServer& server : parsed.servers) pinger.AddServer(server);
  m_vServers = pinger.FillList(1000, GetLangStringByKey("IDS_TEXT_NOCONNECT"));
  int selection = 0;
  const std::string& storedUrl = m_settings.m_strService[ArchServiceTwitch][ArchSlotServerUrl];
  for (std::size_t i = 0; i < m_vServers.size(); ++i) {
    m_cbServers->Append(wxString::FromUTF8(m_vServers[i].strText));
    // A stored URL that is empty or no longer listed leaves the first server selected.
    if (!storedUrl.empty() && selection == 0 && m_vServers[i].strUrl == storedUrl) selection = static_cast<int>(i);
  }
  m_cbServers->SetSelection(selection);
  return true;
}

void CTwitchTVParameters::FillFrameSizes() {
  for (int i = 0; i < kStandardFrameSizeCount; ++i)
    m_vFrameSizes.emplace_back(StandardFrameSizes[i].width, StandardFrameSizes[i].height);
  const std::pair<int, int> current{m_pParams->iWidth, m_pParams->iHeight};
  // A size missing from the standard table is added and the pairs are sorted by width, then
  // height, so 800x500 goes after 640x480 and before 1280x720. Otherwise the table's order stays.
  if (std::find(m_vFrameSizes.begin(), m_vFrameSizes.end(), current) == m_vFrameSizes.end()) {
    m_vFrameSizes.push_back(current);
    std::sort(m_vFrameSizes.begin(), m_vFrameSizes.end());
  }
  for (const auto& [width, height] : m_vFrameSizes) {
    // Only two labels exist and 0.66 divides them: 1280x720 gives 0.5625 and reads 16:9, 640x480
    // gives 0.75 and reads 4:3.
    const bool wide = static_cast<float>(height) / static_cast<float>(width) < 0.66f;
    m_cbResolution->Append(wxString::Format("%ix%i, %s", width, height, wide ? "16:9" : "4:3"));
  }
  m_cbResolution->SetSelection(static_cast<int>(std::find(m_vFrameSizes.begin(), m_vFrameSizes.end(), current) -
                                                m_vFrameSizes.begin()));
}

// Picking a size sets both bit rates to its defaults, so a video bit rate typed earlier is
// overwritten. An index outside the list, such as -1 for no selection, changes nothing.
void CTwitchTVParameters::ApplyFrameSize(int index) {
  if (!m_pParams || index < 0 || index >= static_cast<int>(m_vFrameSizes.size())) return;
  m_pParams->iWidth = m_vFrameSizes[index].first;
  m_pParams->iHeight = m_vFrameSizes[index].second;
  m_pParams->iVideoBitrate = GetDefaultVideoBitrate(*m_pParams);
  m_edVideoBitrate->ChangeValue(std::to_string(m_pParams->iVideoBitrate / 2));
  m_pParams->iAudioBitrate = GetDefaultAudioBitrate(m_pParams->iWidth, m_pParams->iHeight);
  m_cbAudioBitrate->SetSelection(AudioBitrateIndex(m_pParams->iAudioBitrate));
}

// m_bKeyShown tells which field holds the current key; OnPaste, Complete and FillIn pick the field
// by it. It flips last, because the choice of fields and of the button's label still needs the old
// state.
void CTwitchTVParameters::OnShowKey() {
  wxTextCtrl* from = m_bKeyShown ? m_edKeyShown : m_edKey;
  wxTextCtrl* to = m_bKeyShown ? m_edKey : m_edKeyShown;
  to->ChangeValue(from->GetValue());
  from->Hide();
  to->Show();
  m_btnShow->SetLabel(Lang(m_bKeyShown ? "IDS_TEXT_SHOW" : "IDS_TEXT_HIDE"));
  m_bKeyShown = !m_bKeyShown;
  Layout();
}

// Text replaces the whole key as it is, with no trimming; anything else on the clipboard leaves
// the key alone. Once opened, the clipboard has to be closed on either path.
void CTwitchTVParameters::OnPaste() {
  if (!wxTheClipboard->Open()) return;
  if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) {
    wxTextDataObject data;
    if (wxTheClipboard->GetData(data)) (m_bKeyShown ? m_edKeyShown : m_edKey)->ChangeValue(data.GetText());
  }
  wxTheClipboard->Close();
}

// Puts the list back on its first entry, CBR, so that it agrees with the BITRATE_CBR that Prepare
// stored in the block.
void CTwitchTVParameters::OnBitrateType() {
  if (m_cbBitrateType->GetSelection() != 0) m_cbBitrateType->SetSelection(0);
}

// Stops at the first field that fails, and OnOk then leaves the dialog open for a correction. Some
// fields of the block may be filled by then; the next attempt writes them again.
bool CTwitchTVParameters::Complete() {
  if (!m_pParams || m_pService == nullptr) return false;
  auto refuse = [this](const std::string& text) {
    if (m_context.showError) m_context.showError(text, false);
    return false;
  };
  const std::string key = (m_bKeyShown ? m_edKeyShown : m_edKey)->GetValue().utf8_string();
  if (key.empty()) return refuse(GetLangStringByKey("IDS_TEXT_NOSTREAMKEY"));
  std::string url;
  if (m_nService == CHANNEL_TWITCH) {
    const int at = m_cbServers->GetSelection();
    if (at >= 0 && at < static_cast<int>(m_vServers.size())) url = m_vServers[at].strUrl;
  } else {
    url = m_edServerURL->GetValue().utf8_string();
    if (url.empty()) return refuse(GetLangStringByKey("IDS_TEXT_NOSERVERURL"));
  }
  if (m_cbAudioSource->GetSelection() < 0) return refuse("No audio source");
  int videoBitrate = 0;
  if (!ParseVideoBitrateField(m_edVideoBitrate->GetValue().utf8_string(), videoBitrate))
    return refuse("The video bit rate must be a number from 1 to " + std::to_string(kMaxVideoBitrateField));
  BroadcastParameters& block = *m_pParams;
  const std::string audio = m_cbAudioSource->GetStringSelection().utf8_string();
  if (!CopyToWideField(audio, block.wszAudioSource, kBroadcastTextSize))
    return refuse("The audio source's name is too long: " + audio);
  if (!CopyToNarrowField(url, block.szServerURL, kBroadcastTextSize))
    return refuse("The server URL is too long (at most 259 bytes)");
  if (!CopyToNarrowField(key, block.szStreamKey, kBroadcastTextSize))
    return refuse("The stream key is too long (at most 259 bytes)");
  if (m_nService == CHANNEL_FACEBOOK) CopyToNarrowField(kFacebookToken, block.szApiToken, kBroadcastTextSize);
  block.iVideoBitrate = videoBitrate;
  block.nQuality = static_cast<EncodeQuality>(std::max(0, m_cbQuality->GetSelection()));
  CopyToWideField("Ornvis Video Filter Recorder", block.wszVideoSource, kBroadcastTextSize);
  // Settings are touched only from here on, after the last check that can refuse, so a rejected
  // entry does not replace a stored one.
  std::string* stored = m_settings.m_strService[m_pService->block];
  stored[ArchSlotStreamKey] = key;
  StoredAudioDevice() = audio;
  stored[ArchSlotServerUrl] = url;
  m_settings.m_nEncoder[m_pService->encoderSlot] = block.nEncoder;
  m_settings.m_nRateControl[m_pService->encoderSlot] = block.nBitrateType;
  return true;
}

void CTwitchTVParameters::OnOk() {
  if (Complete()) EndModal(wxID_OK);
}

// The audio source chosen is the first whose name contains the given text; an empty text matches
// the first entry. False means none matched: the selection stays, but URL and key are already
// changed.
bool CTwitchTVParameters::FillIn(const std::string& url, const std::string& key, const std::string& audioContaining) {
  m_edServerURL->ChangeValue(wxString::FromUTF8(url));
  (m_bKeyShown ? m_edKeyShown : m_edKey)->ChangeValue(wxString::FromUTF8(key));
  for (unsigned i = 0; i < m_cbAudioSource->GetCount(); ++i) {
    if (m_cbAudioSource->GetString(i).utf8_string().find(audioContaining) != std::string::npos) {
      m_cbAudioSource->SetSelection(static_cast<int>(i));
      return true;
    }
  }
  return false;
}
