#pragma once
// CFeedgateSource: the camera source "Ornvis Video Filter Recorder". It serves the frames the program
// publishes in the shared frame section "OrnFilterData" as a 24-bit RGB camera, through its one output pin.
// The filter owns the section reader (its view of the section and the handle of "OrnFilterMutex") that
// its pin reads through, and the pin, which it deletes in its destructor.
//
// The library records the most recently made filter as its live filter; a filter's destructor clears the
// record when the record is itself, and unloading the library destroys a filter still recorded.
#include "filters/common/FrameSectionReader.h"
#include "filters/feedgate/FeedgateSourceOutPin.h"
#include "include/Feedgate.h"
#include "platform/dshow/base/Source.h"

class CFeedgateSource : public CSource {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
  CFeedgateSource(LPUNKNOWN pUnk, HRESULT* phr);
  ~CFeedgateSource() override;

  // IAMStreamConfig, IKsPropertySet, IQualityControl and IFeedgate are the pin's.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  CFeedgateSourceOutPin* Pin() { return m_pPin; }
  CFrameSectionReader& Reader() { return m_reader; }

 private:
  CFrameSectionReader m_reader;
  CFeedgateSourceOutPin* m_pPin = nullptr;
};

// The library's live filter (the most recently made one still alive), or null.
CFeedgateSource* LiveFeedgateSource();
// Called by the library's unload hook: destroys the live filter, if any, unless the process is exiting
// (then the objects it would touch may already be gone).
void DestroyLiveFeedgateSource();
