#pragma once
// CFinishingDialog: shown while the program closes and the last recording's file is still being written
// (a slow or hung target folder, a removed disk). The window goes on answering meanwhile; the dialog says
// which file is finished and for how long it has been, and after a bound offers to close without waiting,
// leaving that file unfinished. It ends by itself once finished() answers true. UI thread only.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <string>

class wxButton;
class wxStaticText;

class CFinishingDialog : public wxDialog {
 public:
  // what: the file (or "the last broadcast"); finished: polled on the UI thread; wayOutAfter: how long the
  // user waits before the dialog offers to close without waiting.
  CFinishingDialog(wxWindow* parent, const std::string& what, std::function<bool()> finished,
                   std::chrono::seconds wayOutAfter);
  ~CFinishingDialog() override;

  // wxID_OK once finished, wxID_ABORT when the user chose not to wait.
  int Run() { return ShowModal(); }

  // The dialog's and the button's names, by which a test finds them.
  static constexpr const char* kName = "OrnvisFinishing";
  static constexpr const char* kLeaveButtonName = "OrnvisFinishingLeave";
  static constexpr int kLeaveButtonId = 1070;

 private:
  void OnTick(wxTimerEvent& event);
  void OnLeave(wxCommandEvent& event);
  void OnCloseBox(wxCloseEvent& event);
  void ShowElapsed();

  std::string m_strWhat;
  std::function<bool()> m_fnFinished;
  std::chrono::seconds m_wayOutAfter;
  std::chrono::steady_clock::time_point m_started;
  wxTimer m_timer;
  wxStaticText* m_pText = nullptr;
  wxButton* m_pLeave = nullptr;
};
