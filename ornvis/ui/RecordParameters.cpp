/*
 * Lets the user choose the file, container, sound source and rates of a recording and gathers them
 * in a BroadcastParameters block. The constructor lays out the controls, then Prepare creates the
 * block, gives it defaults and fills the lists, or sets m_bRefused when the source cannot be
 * recorded. While the dialog is open, some handlers write their choice into the block at once; the
 * remaining fields are checked and written by Complete when the user confirms. A refused dialog
 * also closes with OK, having left the block incomplete.
 */
#include "ornvis/ui/RecordParameters.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>

#include "ornvis/ui/Language.h"
#include "ornvis/ui/RecordNaming.h"
#include "ornvis/ui/SourceRules.h"
#include "ornvis/ui/StreamTexts.h"
#include "platform/base/Unicode.h"
#include "platform/devices/PulseDeviceList.h"

namespace {

wxString Lang(const char* key) { return wxString::FromUTF8(GetLangStringByKey(key)); }

void AddRow(wxWindow* parent, wxFlexGridSizer* grid, const wxString& label, wxWindow* control) {
  grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(control, 1, wxEXPAND);
}

}  // namespace

// These texts fill the sound list, and the chosen one later goes into the block as the source's
// name. A device without a description is listed by its name. After sorting, the entry preselected
// by FillAudioSources is the first in byte order, not the system's default device.
std::vector<std::string> AudioInputNames() {
  std::vector<std::string> names;
  for (const PulseDeviceInfo& device : ListPulseDevices(PulseDeviceKind::Source))
    names.push_back(device.description.empty() ? device.name : device.description);
  std::sort(names.begin(), names.end());
  return names;
}

// The capacity counts UTF-16 units and includes the terminator: a field of 8 takes 7 units, and a
// text of 8 returns false with the field untouched. A character outside the basic plane uses two
// units. Zeroing the whole field supplies the terminator and removes the rest of a longer earlier
// text.
bool CopyToWideField(const std::string& text, WCHAR* field, std::size_t capacity) {
  const std::u16string wide = Utf8ToUtf16(text);
  if (wide.size() + 1 > capacity) return false;
  std::fill(field, field + capacity, WCHAR(0));
  std::copy(wide.begin(), wide.end(), field);
  return true;
}

// The same contract counted in UTF-8 bytes, so accented letters use up more than one place each.
bool CopyToNarrowField(const std::string& text, char* field, std::size_t capacity) {
  if (text.size() + 1 > capacity) return false;
  std::memset(field, 0, capacity);
  std::memcpy(field, text.data(), text.size());
  return true;
}

CRecordParameters::CRecordParameters(wxWindow* parent, SessionDialogContext context)
    : wxDialog(parent, wxID_ANY, Lang("IDS_TEXT_RECORDPARAMETER")), m_context(std::move(context)) {
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  m_cbAudioSource = new wxChoice(this, 1007);
  m_cbFormat = new wxChoice(this, 1066);
  auto* fileButton = new wxButton(this, 1021, Lang("IDS_TEXT_FILENAME_RECORDPARAMETER"));
  m_edFileName = new wxTextCtrl(this, 1022, "", wxDefaultPosition, wxSize(320, -1), wxTE_READONLY);
  m_cbEncoder = new wxChoice(this, 1010);
  m_cbBitrateType = new wxChoice(this, 1058);
  m_edVideoBitrate = new wxTextCtrl(this, 1059, "");
  m_cbAudioBitrate = new wxChoice(this, 1064);
  m_cbQuality = new wxChoice(this, 1009);
  AddRow(this, grid, Lang("IDS_TEXT_AUDIOSOURCE_RECORDPARAMETER"), m_cbAudioSource);
  AddRow(this, grid, Lang("IDS_TEXT_RECORDFORMAT"), m_cbFormat);
  grid->Add(fileButton);
  grid->Add(m_edFileName, 1, wxEXPAND);
  AddRow(this, grid, Lang("IDS_TEXT_ENCODERNAME"), m_cbEncoder);
  AddRow(this, grid, Lang("IDS_TEXT_BITRATETYPE"), m_cbBitrateType);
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

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFileName(); }, 1021);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnFormat(); }, 1066);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnBitrateType(); }, 1058);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    // With nothing selected the control answers -1, which max turns into the first entry instead
    // of an index before the table.
    if (m_pParams) m_pParams->iAudioBitrate = kAudioBitrates[std::max(0, m_cbAudioBitrate->GetSelection())].value;
  }, 1064);
  // Comes last because it fills the controls created above. Setting a selection or using
  // ChangeValue from code sends no event, so Prepare has to write the block's matching fields
  // itself.
  Prepare();
}

void CRecordParameters::Prepare() {
  m_pParams = std::make_unique<BroadcastParameters>(m_context.pParent, m_context.hwndParent);
  m_pParams->nMode = MODE_RECORD;
  // Source mode 0 needs at least one webcam, mode 2 goes on without that test, and any other mode
  // is refused below.
  const bool webcamReady = m_context.nSourceMode == 0 && !m_context.bWebcamListEmpty;
  if (m_context.nSourceMode == 0 && !webcamReady) {
    m_bRefused = true;
    if (m_context.showError) m_context.showError(GetLangStringByKey("IDS_TEXT_NOWEBCAM"), true);
    // The lists are still empty at this point, which is why OnFileName and Complete test
    // m_bRefused before they use a selection.
    return;
  }
  if (m_context.nSourceMode != 0 && m_context.nSourceMode != 2) {
    m_bRefused = true;
    if (m_context.showError) m_context.showError("Incorrect type mode for record", true);
    return;
  }
  m_pParams->iWidth = m_context.nWidth;
  m_pParams->iHeight = m_context.nHeight;
  m_pParams->iVideoBitrate = GetDefaultVideoBitrate(*m_pParams);
  m_pParams->iFPS = m_context.nFPS;
  m_pParams->nEncoder = ENCODER_OPENH264;
  m_pParams->nPixelFormat = PIXEL_BGR24;
  m_pParams->flagDisableAudio = false;
  m_pParams->nBitrateType = BITRATE_CBR;
  m_pParams->iKeyInterval = 2;
  m_pParams->nProfile = PROFILE_MAIN;
  FillAudioSources();
  m_cbQuality->Append(Lang("IDS_TEXT_QUALITYHIGH_RECORDPARAMETER"));
  m_cbQuality->Append(Lang("IDS_TEXT_QUALITYVERYHIGH_RECORDPARAMETER"));
  m_cbQuality->SetSelection(0);
  m_pParams->nQuality = QUALITY_NORMAL;
  m_cbEncoder->Append("Cisco OpenH264 (software)");
  m_cbEncoder->SetSelection(0);
  m_cbBitrateType->Append("CBR");
  m_cbBitrateType->Append("VBR");
  // The enum value serves as the list index here, and OnBitrateType casts the index back, so the
  // order of the two entries must follow BitrateType.
  m_cbBitrateType->SetSelection(m_pParams->nBitrateType);
  // Filled in table order because OnFileName uses the selected index directly in kRecordFormats.
  for (const RecordFormat& format : kRecordFormats) m_cbFormat->Append(format.label);
  m_cbFormat->SetSelection(0);
  std::strcpy(m_pParams->szFormatName, "mp4");
  m_pParams->iAudioBitrate = GetDefaultAudioBitrate(m_pParams->iWidth, m_pParams->iHeight);
  for (const AudioBitrateEntry& entry : kAudioBitrates) m_cbAudioBitrate->Append(entry.label);
  m_cbAudioBitrate->SetSelection(AudioBitrateIndex(m_pParams->iAudioBitrate));
  // The field opens with half the default, rounded down: 2501 is shown as 1250. Complete replaces
  // the block's rate with what it parses from this field, so the halved figure is the one that
  // counts if the user types nothing.
  m_edVideoBitrate->ChangeValue(std::to_string(m_pParams->iVideoBitrate / 2));
  UpdateContinue();
}

void CRecordParameters::FillAudioSources() {
  // Clearing first lets the list be filled again without doubling its entries.
  m_cbAudioSource->Clear();
  for (const std::string& name : AudioInputNames()) m_cbAudioSource->Append(wxString::FromUTF8(name));
  if (m_cbAudioSource->GetCount() > 0) m_cbAudioSource->SetSelection(0);
}

void CRecordParameters::UpdateContinue() {
  // After a refusal Continue stays usable (it starts nothing): the dialog must be closable either way.
  m_btnContinue->Enable(m_bRefused || (!m_strFileName.empty() && m_cbAudioSource->GetCount() > 0));
}

void CRecordParameters::OnFileName() {
  if (m_bRefused) return;
  const int index = std::max(0, m_cbFormat->GetSelection());
  const RecordFormat& format = kRecordFormats[index];
  const wxString filter = wxString(format.label) + "|*." + format.shortName + "|All files(*.*)|*.*";
  std::optional<std::string> chosen;
  // A chooser set in m_fnChooseFile replaces the file dialog, and with it both overwrite
  // questions.
  if (m_fnChooseFile) {
    chosen = m_fnChooseFile(filter, format.shortName);
  } else {
    // The default extension goes on before the overwrite question, so the question is about the file that
    // will really be written.
    const std::string folder = FileDialogFolder(m_strFileName, UserMediaFolder::Videos);
    wxFileDialog dialog(this, wxFileSelectorPromptStr, wxString::FromUTF8(folder), "", filter,
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_OK) {
      std::string path = dialog.GetPath().utf8_string();
      const std::string final = WithRecordExtension(path, format.shortName);
      // The dialog's own prompt concerns the path as typed. If "rec" is typed while "rec.mp4"
      // exists, that prompt stays silent and this question takes its place; when both paths are
      // equal it has been asked already.
      if (final != path && wxFileExists(wxString::FromUTF8(final)) &&
          wxMessageBox(wxString::FromUTF8(final) + " exists. Replace it?", GetTitle(), wxYES_NO | wxICON_QUESTION,
                       this) != wxYES) {
        // Declining keeps the file chosen earlier, if there was one.
        UpdateContinue();
        return;
      }
      chosen = path;
    }
  }
  if (chosen) {
    m_strFileName = WithRecordExtension(*chosen, format.shortName);
    // The container is stored together with the name, so the block's format and the file's
    // extension agree.
    std::strcpy(m_pParams->szFormatName, format.shortName);
    m_edFileName->ChangeValue(wxString::FromUTF8(m_strFileName));
  }
  UpdateContinue();
}

void CRecordParameters::OnFormat() {
  // The old name carries the previous container's extension, and szFormatName changes only with a
  // new file choice. Dropping the name disables Continue until the user has chosen again.
  m_strFileName.clear();
  m_edFileName->ChangeValue("");
  UpdateContinue();
}

void CRecordParameters::OnBitrateType() {
  if (!m_pParams) return;
  // The one encoder offered runs with a constant bit rate only.
  if (m_pParams->nEncoder == ENCODER_OPENH264 && m_cbBitrateType->GetSelection() != 0) {
    // Setting the selection from code raises no event, so this does not call the handler again,
    // and the block keeps the rate type it had.
    m_cbBitrateType->SetSelection(0);
    return;
  }
  m_pParams->nBitrateType = static_cast<BitrateType>(std::max(0, m_cbBitrateType->GetSelection()));
}

// Returns true when the dialog may close. A failed check shows its reason and leaves the dialog
// open; fields copied before that check stay written, which does no harm because the next attempt
// copies them again.
bool CRecordParameters::Complete() {
  if (m_bRefused) return true;  // closes; the command starts nothing
  auto refuse = [this](const std::string& text) {
    if (m_context.showError) m_context.showError(text, false);
    return false;
  };
  if (m_strFileName.empty() || m_cbAudioSource->GetSelection() < 0) return refuse("Choose the file and the audio source");
  int videoBitrate = 0;
  if (!ParseVideoBitrateField(m_edVideoBitrate->GetValue().utf8_string(), videoBitrate))
    return refuse("The video bit rate must be a number from 1 to " + std::to_string(kMaxVideoBitrateField));
  const std::string audio = m_cbAudioSource->GetStringSelection().utf8_string();
  BroadcastParameters& block = *m_pParams;
  if (!CopyToWideField(audio, block.wszAudioSource, kBroadcastTextSize))
    return refuse("The audio source's name is too long: " + audio);
  if (!CopyToNarrowField(m_strFileName, block.szOutputFile, kBroadcastPathSize))
    return refuse("The file path is too long (at most " + std::to_string(kBroadcastPathSize - 1) + " bytes)");
  block.iVideoBitrate = videoBitrate;
  // The index is cast straight to the enum, so the order in which Prepare appends the qualities
  // must match the values of EncodeQuality.
  block.nQuality = static_cast<EncodeQuality>(std::max(0, m_cbQuality->GetSelection()));
  CopyToWideField("Ornvis Video Filter Recorder", block.wszVideoSource, kBroadcastTextSize);
  return true;
}

void CRecordParameters::OnOk() {
  if (Complete()) EndModal(wxID_OK);
}

// Matches part of a name, with case respected, and the first hit in list order wins. Without a hit
// the current selection stays. An empty text is contained in every name and so picks the first
// entry.
bool CRecordParameters::SelectAudioSource(const std::string& containing) {
  for (unsigned i = 0; i < m_cbAudioSource->GetCount(); ++i) {
    if (m_cbAudioSource->GetString(i).utf8_string().find(containing) != std::string::npos) {
      m_cbAudioSource->SetSelection(static_cast<int>(i));
      return true;
    }
  }
  return false;
}
