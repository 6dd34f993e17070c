#pragma once
// The titles of a source: the editions of a Matroska file as its Chapters element lists them. The stock library
// plays every file in its own order, so an edition whose chapters play in the file's order can be chosen (its
// chapters become the markers), while an ordered edition, which plays its chapters in an order of its own, is
// listed but refused.
#include <atomic>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/dshow/core/DShowErrors.h"
#include "splitter/Chapters.h"
#include "splitter/MatroskaEditions.h"

// SetTitle's answer for an ordered edition: the stock library cannot play chapters out of the file's order.
inline constexpr HRESULT TITLE_E_ORDERED_EDITION = VFW_E_UNSUPPORTED_STREAM;

class CTitleList {
 public:
  CTitleList() = default;
  CTitleList(const CTitleList&) = delete;
  CTitleList& operator=(const CTitleList&) = delete;

  // Filled once per open, before any client asks. fileStart and fileLength (100 ns) are what an edition in
  // the file's order plays: the whole file. The first title is the default edition when it can be played,
  // else the first edition that can.
  void Assign(std::vector<MatroskaEdition> editions, REFERENCE_TIME fileStart, REFERENCE_TIME fileLength);
  void Clear() { Assign({}, 0, 0); }

  int GetNumTitles() const { return static_cast<int>(m_editions.size()); }
  int GetTitle() const { return m_current.load(); }
  // E_INVALIDARG for an index that is not an edition; TITLE_E_ORDERED_EDITION for an ordered one. On S_OK
  // *chapters (when not null) gets the edition's chapters.
  HRESULT SetTitle(int idx, std::vector<DemuxerChapter>* chapters);
  // Either out-pointer may be null. The name is task memory the caller frees: "E: title [hh:mm:ss]" or
  // "E: Edition N [hh:mm:ss]". E_INVALIDARG for an index that is not an edition.
  HRESULT GetTitleInfo(int idx, REFERENCE_TIME* rtDuration, WCHAR** ppszName) const;
  // The chapters of an edition in 100 ns; a chapter without an end ends where the next one starts, the last at
  // the end of the file.
  std::vector<DemuxerChapter> ChaptersOf(int idx) const;

 private:
  // An ordered edition lasts as long as its chapters together; the others as long as the file.
  REFERENCE_TIME Duration(const MatroskaEdition& edition) const;

  std::vector<MatroskaEdition> m_editions;  // written only by Assign, while no client can ask
  REFERENCE_TIME m_fileStart = 0, m_fileLength = 0;
  std::atomic<int> m_current{0};  // a client's SetTitle while another client lists the titles
};
