#pragma once
// Interfaces of source and splitter filters: the pull reader an upstream file or URL reader offers a
// splitter's input pin, the open-progress control of a source, and a site an object may be given.
#include "platform/dshow/core/SampleInterfaces.h"

inline constexpr IID IID_IAsyncReader = MakeGuid("56A868AA-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IAMOpenProgress = MakeGuid("8E1C39A1-DE53-11CF-AA63-0080C744528D");
inline constexpr IID IID_IObjectWithSite = MakeGuid("FC4801A3-2BA9-11CF-A229-00AA003D7352");

// Reads of a byte stream by position. SyncRead gives S_FALSE when fewer bytes than asked were available;
// Length gives the total and the part available now (less while a download is in progress).
struct IAsyncReader : IUnknown {
  virtual HRESULT RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                   IMemAllocator** ppActual) = 0;                               // 3
  virtual HRESULT Request(IMediaSample* pSample, DWORD_PTR dwUser) = 0;                         // 4
  virtual HRESULT WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) = 0;  // 5
  virtual HRESULT SyncReadAligned(IMediaSample* pSample) = 0;                                   // 6
  virtual HRESULT SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) = 0;               // 7
  virtual HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable) = 0;                           // 8
  virtual HRESULT BeginFlush() = 0;                                                             // 9
  virtual HRESULT EndFlush() = 0;                                                               // 10
};

struct IAMOpenProgress : IUnknown {
  virtual HRESULT QueryProgress(LONGLONG* pllTotal, LONGLONG* pllCurrent) = 0;  // 3
  virtual HRESULT AbortOperation() = 0;                                         // 4
};

struct IObjectWithSite : IUnknown {
  virtual HRESULT SetSite(IUnknown* pUnkSite) = 0;             // 3
  virtual HRESULT GetSite(REFIID riid, void** ppvSite) = 0;    // 4
};
