/*
 * Declares two abstract interfaces and the capability bits that go with the first. Results come
 * back through pointer arguments, while the HRESULT tells success or failure. The order of the
 * virtual methods fixes their vtable slots, so moving or inserting one breaks callers built
 * against the old order.
 */
#pragma once
// The platform's player-facing interfaces the demuxer answers: chapter markers (IAMExtendedSeeking) and the
// container's texts (IAMMediaContent). Both are dispatch interfaces whose dispatch slots are not used.
#include "platform/com/Dispatch.h"
#include "platform/dshow/core/DShowErrors.h"
#include "splitter/DemuxerInterfaces.h"

// Separate bits, to be combined with OR: both together give 5.
inline constexpr long AM_EXSEEK_CANSEEK = 1;
inline constexpr long AM_EXSEEK_MARKERSEEK = 4;

struct IAMExtendedSeeking : IDispatch {
  virtual HRESULT get_ExSeekCapabilities(long* pExCapabilities) = 0;
  virtual HRESULT get_MarkerCount(long* pMarkerCount) = 0;
  virtual HRESULT get_CurrentMarker(long* pCurrentMarker) = 0;
  virtual HRESULT GetMarkerTime(long MarkerNum, double* pMarkerTime) = 0;
  // By COM convention the caller owns a returned BSTR and frees it with SysFreeString; the same
  // holds for the texts of IAMMediaContent.
  virtual HRESULT GetMarkerName(long MarkerNum, BSTR* pbstrMarkerName) = 0;
  virtual HRESULT put_PlaybackSpeed(double Speed) = 0;
  virtual HRESULT get_PlaybackSpeed(double* pSpeed) = 0;
};

struct IAMMediaContent : IDispatch {
  virtual HRESULT get_AuthorName(BSTR* pbstrAuthorName) = 0;
  virtual HRESULT get_Title(BSTR* pbstrTitle) = 0;
  virtual HRESULT get_Rating(BSTR* pbstrRating) = 0;
  virtual HRESULT get_Description(BSTR* pbstrDescription) = 0;
  virtual HRESULT get_Copyright(BSTR* pbstrCopyright) = 0;
  virtual HRESULT get_BaseURL(BSTR* pbstrBaseURL) = 0;
  virtual HRESULT get_LogoURL(BSTR* pbstrLogoURL) = 0;
  virtual HRESULT get_LogoIconURL(BSTR* pbstrLogoURL) = 0;
  virtual HRESULT get_WatermarkURL(BSTR* pbstrWatermarkURL) = 0;
  virtual HRESULT get_MoreInfoURL(BSTR* pbstrMoreInfoURL) = 0;
  virtual HRESULT get_MoreInfoBannerImage(BSTR* pbstrMoreInfoBannerImage) = 0;
  virtual HRESULT get_MoreInfoBannerURL(BSTR* pbstrMoreInfoBannerURL) = 0;
  virtual HRESULT get_MoreInfoText(BSTR* pbstrMoreInfoText) = 0;
};
