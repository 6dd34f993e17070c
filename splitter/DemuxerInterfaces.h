#pragma once
// The COM interfaces a demuxer object answers, in the order its QueryInterface tests them. The splitter
// filter forwards queries for them to its demuxer. IPropertyBag comes from the platform layer; the
// remaining method sets are declared where they are implemented.
#include "platform/com/Bstr.h"
#include "platform/com/PropertyBag.h"

inline constexpr IID IID_IKeyFrameInfo = MakeGuid("4A0777D1-73C8-45A6-A351-569EA7C02111");
inline constexpr IID IID_ITrackInfo = MakeGuid("0E8E8A34-7264-45A0-9E12-6E7047666833");
// Platform interfaces for chapters and container texts.
inline constexpr IID IID_IAMExtendedSeeking = MakeGuid("FA2AA8F9-8B62-11D0-A520-000000000000");
inline constexpr IID IID_IAMMediaContent = MakeGuid("FA2AA8F4-8B62-11D0-A520-000000000000");
inline constexpr IID IID_IDSMResourceBag = MakeGuid("DD6FF9D6-7BBC-4433-A02A-C1B257AA6583");

// Named resources (attachments, cover pictures) of the opened source. Texts out are BSTRs the caller frees
// with SysFreeString, data out is task memory the caller frees with CoTaskMemFree.
struct IDSMResourceBag : IUnknown {
  virtual DWORD GetResourceCount() = 0;
  virtual HRESULT GetResource(DWORD iIndex, BSTR* ppName, BSTR* ppDesc, BSTR* ppMime, BYTE** ppData,
                              DWORD* pDataLen, DWORD* pTag) = 0;
  virtual HRESULT SetResource(DWORD iIndex, const WCHAR* pName, const WCHAR* pDesc, const WCHAR* pMime,
                              const BYTE* pData, DWORD len, DWORD tag) = 0;
  virtual HRESULT AppendResource(const WCHAR* pName, const WCHAR* pDesc, const WCHAR* pMime, const BYTE* pData,
                                 DWORD len, DWORD tag) = 0;
  virtual HRESULT RemoveResourceAt(DWORD iIndex) = 0;
  virtual HRESULT RemoveResourcesByTag(DWORD tag) = 0;
};
