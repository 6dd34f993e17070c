/*
 * Checks the arguments of a property frame call, copies them into a request and passes that to the
 * shower that applies. Two slots behind one mutex hold the showers: the override wins on any
 * thread, the ui one counts on the UI thread alone. The shower runs on the caller's thread and its
 * result is returned unchanged.
 */
#include "platform/ui/PropertyFrame.h"

#include <mutex>

#include "platform/base/UiThread.h"

namespace {

struct Frames {
  std::mutex lock;
  PropertyFrameShower ui;
  PropertyFrameShower override;
};

Frames& TheFrames() {
  static Frames frames;
  return frames;
}

// Returns a copy, so the lock is free again before the shower runs; a modal frame would otherwise
// block both functions that set a shower until it closed.
PropertyFrameShower ChooseShower() {
  std::lock_guard<std::mutex> guard(TheFrames().lock);
  if (TheFrames().override) return TheFrames().override;
  // The toolkit's dialogs live on its thread only; elsewhere there is no frame to show.
  return IsUiThread() ? TheFrames().ui : PropertyFrameShower();
}

std::u16string CaptionOf(LPCOLESTR caption) { return caption == nullptr ? std::u16string() : std::u16string(caption); }

// The objects stay alive while the frame shows them, whatever their owner does meanwhile (a page may
// release the last outside reference through the object itself).
class CObjectHold {
 public:
  explicit CObjectHold(const std::vector<IUnknown*>& objects) : m_objects(objects) {
    for (IUnknown* object : m_objects) object->AddRef();
  }
  ~CObjectHold() {
    for (IUnknown* object : m_objects) object->Release();
  }
  // A copy would release references it never added.
  CObjectHold(const CObjectHold&) = delete;
  CObjectHold& operator=(const CObjectHold&) = delete;

 private:
  std::vector<IUnknown*> m_objects;
};

}  // namespace

void InstallUiPropertyFrame(PropertyFrameShower shower) {
  std::lock_guard<std::mutex> guard(TheFrames().lock);
  TheFrames().ui = std::move(shower);
}

void SetPropertyFrameOverride(PropertyFrameShower shower) {
  std::lock_guard<std::mutex> guard(TheFrames().lock);
  TheFrames().override = std::move(shower);
}

HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects, LPUNKNOWN* ppUnk,
                               ULONG cPages, LPCLSID pPageClsID, LCID lcid, DWORD dwReserved, LPVOID pvReserved) {
  // Null page ids are accepted when cPages is 0, because the range copied below is then empty.
  if (cObjects == 0 || ppUnk == nullptr || (cPages != 0 && pPageClsID == nullptr) || dwReserved != 0 ||
      pvReserved != nullptr) {
    return E_INVALIDARG;
  }
  PropertyFrameRequest request{hwndOwner,
                               x,
                               y,
                               lpszCaption != nullptr,
                               CaptionOf(lpszCaption),
                               std::vector<IUnknown*>(ppUnk, ppUnk + cObjects),
                               std::vector<CLSID>(pPageClsID, pPageClsID + cPages),
                               lcid};
  // Must come before CObjectHold, which calls AddRef through each pointer without testing it.
  for (IUnknown* object : request.objects) {
    if (object == nullptr) return E_INVALIDARG;
  }
  PropertyFrameShower shower = ChooseShower();
  if (!shower) return E_FAIL;
  // The references are given back after the shower has returned, and also when it throws.
  CObjectHold hold(request.objects);
  return shower(request);
}
