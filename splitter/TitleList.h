#pragma once
// The title operations of the demuxer: titles are Matroska editions. The edition calls come from
// lavf_compat (stock libavformat has none, so there are no titles) unless a test injects others.
#include <functional>

#include "platform/base/WinTypes.h"
#include "splitter/lavf_compat.h"

struct EditionCalls {
  std::function<int(const AVFormatContext*)> count = lavf_compat::NumEditions;
  std::function<int(const AVFormatContext*)> current = lavf_compat::CurrentEdition;
  std::function<bool(AVFormatContext*, int)> setNext = lavf_compat::SetNextEdition;
  std::function<bool(const AVFormatContext*, int, lavf_compat::EditionInfo*)> get = lavf_compat::GetEdition;
};

class CTitleList {
 public:
  CTitleList(AVFormatContext* ctx, bool bMatroska, EditionCalls calls = {});

  int GetNumTitles() const;
  int GetTitle() const;
  // E_NOTIMPL outside Matroska; E_INVALIDARG for an index that is not an edition, or one that cannot be chosen.
  // Sets the context's duration to the edition's.
  HRESULT SetTitle(int idx);
  // Either out-pointer may be null. The name is task memory the caller frees: "E: title [hh:mm:ss]" or
  // "E: Edition N [hh:mm:ss]".
  HRESULT GetTitleInfo(int idx, REFERENCE_TIME* rtDuration, WCHAR** ppszName) const;

 private:
  bool ValidIndex(int idx, lavf_compat::EditionInfo* info) const;

  AVFormatContext* m_ctx;
  bool m_bMatroska;
  EditionCalls m_calls;
};
