#pragma once
// The application object: runs the main window; the program ends when it closes.
#include <wx/app.h>

class COrnvisApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
};
