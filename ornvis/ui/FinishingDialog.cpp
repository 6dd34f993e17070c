/*
 * Runs a modal wait driven by a timer: each tick asks the callback whether the work is done, then
 * either ends the dialog, unlocks the leave button or refreshes the elapsed time. The button's
 * enabled state doubles as the record that waiting may be abandoned, and the text, the tick and
 * the close box all consult it.
 */
#include "ornvis/ui/FinishingDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {
constexpr int kPollMs = 250;
}  // namespace

CFinishingDialog::CFinishingDialog(wxWindow* parent, const std::string& what, std::function<bool()> finished,
                                   std::chrono::seconds wayOutAfter)
    : wxDialog(parent, wxID_ANY, "Ornvis", wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX, kName),
      m_strWhat(what),
      m_fnFinished(std::move(finished)),
      m_wayOutAfter(wayOutAfter),
      m_started(std::chrono::steady_clock::now()),
      m_timer(this) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  m_pText = new wxStaticText(this, wxID_ANY, wxString());
  sizer->Add(m_pText, 0, wxALL, 12);
  m_pLeave = new wxButton(this, kLeaveButtonId, "Close without waiting", wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, kLeaveButtonName);
  // Stays disabled until OnTick has seen the waiting time pass; until then the close box is
  // refused as well.
  m_pLeave->Disable();
  sizer->Add(m_pLeave, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 12);
  // The text is set before the sizer fits the dialog, so the first size already has room for it.
  ShowElapsed();
  SetSizerAndFit(sizer);
  CentreOnParent();
  Bind(wxEVT_TIMER, &CFinishingDialog::OnTick, this);
  Bind(wxEVT_BUTTON, &CFinishingDialog::OnLeave, this, kLeaveButtonId);
  Bind(wxEVT_CLOSE_WINDOW, &CFinishingDialog::OnCloseBox, this);
  m_timer.Start(kPollMs);
}

CFinishingDialog::~CFinishingDialog() { m_timer.Stop(); }

void CFinishingDialog::ShowElapsed() {
  // Whole seconds, truncated: 1.9 s shows as 1, so most of the four ticks per second leave the
  // label alone.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_started).count();
  wxString text = wxString::Format("Ornvis closes once the file is finished:\n%s\n\nWriting for %lld s.",
                                   wxString::FromUTF8(m_strWhat), static_cast<long long>(seconds));
  if (m_pLeave->IsEnabled())
    text += "\nClosing without waiting leaves the file unfinished; it may not play.";
  // Only a changed text is set: the label is redrawn each time.
  if (m_pText->GetLabel() != text) m_pText->SetLabel(text);
}

void CFinishingDialog::OnTick(wxTimerEvent&) {
  // Asked before the time limit is looked at, so work that finishes on the same tick ends with
  // wxID_OK. The callback runs on the UI thread, and one that blocks would freeze the dialog.
  if (m_fnFinished()) {
    m_timer.Stop();
    EndModal(wxID_OK);
    return;
  }
  // The enabled check makes this step happen once; later ticks only refresh the time.
  if (!m_pLeave->IsEnabled() && std::chrono::steady_clock::now() - m_started >= m_wayOutAfter) {
    m_pLeave->Enable();
    // Called after enabling, because only then does the text gain its warning lines, which Fit
    // then makes room for.
    ShowElapsed();
    Fit();
    return;
  }
  ShowElapsed();
}

void CFinishingDialog::OnLeave(wxCommandEvent&) {
  // Stopped before the modal loop ends, so no later tick can call EndModal a second time.
  m_timer.Stop();
  EndModal(wxID_ABORT);
}

void CFinishingDialog::OnCloseBox(wxCloseEvent& event) {
  // The window's close box is the way out too, once it is offered.
  if (m_pLeave->IsEnabled()) {
    m_timer.Stop();
    EndModal(wxID_ABORT);
    return;
  }
  if (event.CanVeto()) event.Veto();
}
