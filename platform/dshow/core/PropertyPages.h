#pragma once
// Property pages: an object that has pages of settings to show names their page classes through
// ISpecifyPropertyPages; a property frame (platform/ui/PropertyFrame.h) shows those pages for it. A pure
// abstract struct in the platform's slot order with the platform's IID.
#include "platform/com/Unknown.h"

inline constexpr IID IID_ISpecifyPropertyPages = MakeGuid("B196B28B-BAB4-101A-B69C-00AA00341D07");

// The page of a capture device's picture controls (IAMVideoProcAmp): one slider per property the device
// supports. A filter that answers IAMVideoProcAmp lists this class in GetPages to get the page.
inline constexpr CLSID CLSID_VideoProcAmpPropertyPage = MakeGuid("71F96464-78F3-11D0-A18C-00A0C9118956");

// A counted array of GUIDs. pElems is task memory (CoTaskMemAlloc): whoever receives it frees it with
// CoTaskMemFree.
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

struct ISpecifyPropertyPages : IUnknown {
  virtual HRESULT GetPages(CAUUID* pPages) = 0;  // 3
};
