/*
 * Builds the modal dialog for a request: MakePage yields a tab only when it knows the page class
 * and an object has picture controls. The pages write to the device while the dialog is open, so
 * OK has nothing left to apply, and any other ending calls Restore. That happens before the dialog
 * goes out of scope and destroys its child pages.
 */
#include "platform/ui/wx/WxPropertyFrame.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <vector>

#include "platform/base/Unicode.h"
#include "platform/dshow/core/PropertyPages.h"
#include "platform/ui/wx/WxProcAmpPage.h"

namespace {

wxString TitleOf(const PropertyFrameRequest& request) {
  if (!request.hasCaption) return wxString(L"Properties");
  return wxString::FromUTF8(Utf16ToUtf8(request.caption));
}

// Objects are asked in request order and the search ends at the first hit; the caller must release
// the result.
IAMVideoProcAmp* FirstProcAmp(const std::vector<IUnknown*>& objects) {
  for (IUnknown* object : objects) {
    if (IAMVideoProcAmp* procAmp = FindProcAmp(object)) return procAmp;
  }
  return nullptr;
}

// The page for a page class the toolkit knows, when an object has what it shows; null otherwise.
CWxProcAmpPage* MakePage(wxWindow* parent, REFCLSID page, const std::vector<IUnknown*>& objects) {
  if (page != CLSID_VideoProcAmpPropertyPage) return nullptr;
  IAMVideoProcAmp* procAmp = FirstProcAmp(objects);
  if (procAmp == nullptr) return nullptr;
  auto* made = new CWxProcAmpPage(parent, procAmp);
  // The page added its own reference, so the one from the search ends here.
  procAmp->Release();
  return made;
}

// The request counts from the owner's client area: with that corner at screen (300, 200), a
// request for (10, 20) lands at (310, 220).
wxPoint PositionIn(wxWindow* owner, const PropertyFrameRequest& request) {
  wxPoint at(static_cast<int>(request.x), static_cast<int>(request.y));
  return owner != nullptr ? owner->ClientToScreen(at) : at;
}

}  // namespace

HRESULT ShowWxPropertyFrame(const PropertyFrameRequest& request) {
  wxWindow* owner = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
  wxDialog dialog(owner, wxID_ANY, TitleOf(request), PositionIn(owner, request), wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
                  kPropertyFrameName);
  auto* book = new wxNotebook(&dialog, wxID_ANY);
  std::vector<CWxProcAmpPage*> pages;
  std::vector<CLSID> shown;
  for (const CLSID& id : request.pages) {
    // A page listed twice is still one page.
    if (std::find(shown.begin(), shown.end(), id) != shown.end()) continue;
    if (CWxProcAmpPage* page = MakePage(book, id, request.objects)) {
      book->AddPage(page, L"Video Proc Amp");
      pages.push_back(page);
      shown.push_back(id);
    }
  }
  if (pages.empty()) book->AddPage(new wxStaticText(book, wxID_ANY, L"No properties to show."), L"Properties");
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(book, 1, wxEXPAND | wxALL, 8);
  column->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  dialog.SetSizerAndFit(column);
  dialog.Move(PositionIn(owner, request));
  if (dialog.ShowModal() != wxID_OK) {
    for (CWxProcAmpPage* page : pages) page->Restore();
  }
  return S_OK;
}
