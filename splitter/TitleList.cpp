/*
 * Holds the editions of a file and answers which one is current, what chapters it has and how long
 * it lasts. Assign stores them and picks the starting title; SetTitle then moves between the
 * editions that are not ordered. Times come in as nanoseconds and leave as 100 ns units. Only the
 * current index is atomic, so Assign must not run while another call reads the editions.
 */
#include "splitter/TitleList.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/Unicode.h"
#include "platform/com/TaskMemory.h"

namespace {

// Nanoseconds to 100 ns, to the nearest unit as the library converts the chapters it keeps.
REFERENCE_TIME NsToRefTime(std::int64_t ns) { return ns / 100 + (ns % 100 >= 50 ? 1 : 0); }

// Stops at the largest time instead of wrapping round to a negative one.
REFERENCE_TIME SaturatingAdd(REFERENCE_TIME a, REFERENCE_TIME b) {
  REFERENCE_TIME sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

}  // namespace

void CTitleList::Assign(std::vector<MatroskaEdition> editions, REFERENCE_TIME fileStart, REFERENCE_TIME fileLength) {
  m_editions = std::move(editions);
  m_fileStart = fileStart;
  m_fileLength = fileLength;
  // Remembers the first edition that is not ordered; one flagged default replaces it and ends the
  // search.
  int first = -1;
  for (size_t i = 0; i < m_editions.size(); ++i) {
    if (m_editions[i].ordered) continue;
    if (first < 0) first = static_cast<int>(i);
    if (m_editions[i].flagDefault) {
      first = static_cast<int>(i);
      break;
    }
  }
  // With no editions, or only ordered ones, the index is still 0, so GetTitle alone does not prove
  // that the title exists or can be chosen.
  m_current = first < 0 ? 0 : first;
}

HRESULT CTitleList::SetTitle(int idx, std::vector<DemuxerChapter>* chapters) {
  if (idx < 0 || idx >= GetNumTitles()) return E_INVALIDARG;
  // Refused before anything changes: the current title and *chapters stay as they were.
  if (m_editions[idx].ordered) return TITLE_E_ORDERED_EDITION;
  if (chapters) *chapters = ChaptersOf(idx);
  m_current = idx;
  return S_OK;
}

std::vector<DemuxerChapter> CTitleList::ChaptersOf(int idx) const {
  std::vector<DemuxerChapter> chapters;
  if (idx < 0 || idx >= GetNumTitles()) return chapters;
  const std::vector<MatroskaChapterAtom>& atoms = m_editions[idx].chapters;
  for (size_t i = 0; i < atoms.size(); ++i) {
    DemuxerChapter chapter;
    chapter.id = static_cast<std::int64_t>(atoms[i].uid);
    chapter.start = NsToRefTime(atoms[i].startNs);
    // A negative end means none was given. Chapters starting at 0 and 60 s without ends: the first
    // ends at 600000000, the second at the end of the file.
    chapter.end = atoms[i].endNs >= 0      ? NsToRefTime(atoms[i].endNs)
                  : i + 1 < atoms.size()   ? NsToRefTime(atoms[i + 1].startNs)
                                           : SaturatingAdd(m_fileStart, m_fileLength);
    chapter.title = atoms[i].title;
    chapters.push_back(std::move(chapter));
  }
  return chapters;
}

REFERENCE_TIME CTitleList::Duration(const MatroskaEdition& edition) const {
  if (!edition.ordered) return m_fileLength;
  REFERENCE_TIME total = 0;
  for (const MatroskaChapterAtom& atom : edition.chapters)
    if (atom.endNs > atom.startNs) total = SaturatingAdd(total, NsToRefTime(atom.endNs) - NsToRefTime(atom.startNs));
  return total;
}

HRESULT CTitleList::GetTitleInfo(int idx, REFERENCE_TIME* rtDuration, WCHAR** ppszName) const {
  if (idx < 0 || idx >= GetNumTitles()) return E_INVALIDARG;
  const MatroskaEdition& edition = m_editions[idx];
  const REFERENCE_TIME duration = Duration(edition);
  // Written before the name is allocated, so it is set even when E_OUTOFMEMORY follows.
  if (rtDuration) *rtDuration = duration;
  if (ppszName) {
    const std::int64_t seconds = duration / 10000000;
    char clock[64];
    // Hours are not wrapped: 3725 s reads [01:02:05], and 100 hours would show three digits.
    std::snprintf(clock, sizeof clock, " [%02lld:%02d:%02d]", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    const std::string name = edition.title.empty() ? "E: Edition " + std::to_string(idx + 1) + clock
                                                   : "E: " + edition.title + clock;
    const std::u16string wide = Utf8ToUtf16(name);
    // One more character for the terminating zero, which the copy below includes.
    auto* out = static_cast<WCHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
    if (out == nullptr) return E_OUTOFMEMORY;
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    *ppszName = out;
  }
  return S_OK;
}
