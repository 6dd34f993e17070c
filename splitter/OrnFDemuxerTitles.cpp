// COrnFDemuxer, titles: the editions of a Matroska source, read once at open through the demuxer's own input,
// and the chapter list that follows the title in use.
#include <climits>

#include "splitter/OrnFDemuxer.h"

namespace {

// A context time in microseconds as 100 ns; 0 when absent or past what 100 ns units hold (a damaged header).
REFERENCE_TIME ContextTime(std::int64_t us) {
  REFERENCE_TIME rt = 0;
  return us == AV_NOPTS_VALUE || __builtin_mul_overflow(us, REFERENCE_TIME{10}, &rt) ? 0 : rt;
}

}  // namespace

void COrnFDemuxer::ReadTitles() {
  AVIOContext* pb = m_avFormat->pb;
  // The editions are found by reading the source again from its start: only an input that can seek back
  // (a file, or a server that answers range requests) is read for them; a live stream has none to give.
  if (!m_bMatroska || pb == nullptr || (pb->seekable & AVIO_SEEKABLE_NORMAL) == 0) {
    m_titles.Clear();
    return;
  }
  // Nothing reads the source while it opens, so the library finds its input where it left it afterwards.
  const std::int64_t resume = avio_tell(pb);
  std::vector<MatroskaEdition> editions =
      ReadMatroskaEditions([pb](std::int64_t offset, std::uint8_t* buffer, std::size_t size) -> std::size_t {
        if (size > INT_MAX || avio_seek(pb, offset, SEEK_SET) != offset) return 0;
        const int got = avio_read(pb, buffer, static_cast<int>(size));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
      });
  avio_seek(pb, resume, SEEK_SET);
  m_titles.Assign(std::move(editions), ContextTime(m_avFormat->start_time), ContextTime(m_avFormat->duration));
}

void COrnFDemuxer::SetChapters(std::vector<DemuxerChapter> chapters) {
  std::lock_guard guard(m_chapterLock);
  m_chapters = std::move(chapters);
}

std::vector<DemuxerChapter> COrnFDemuxer::Chapters() const {
  std::lock_guard guard(m_chapterLock);
  return m_chapters;
}

int COrnFDemuxer::GetNumTitles() { return m_bMatroska ? m_titles.GetNumTitles() : 0; }

int COrnFDemuxer::GetTitle() { return m_bMatroska ? m_titles.GetTitle() : 0; }

// An edition in the file's order plays the whole file, as before: only the markers change, and the
// duration stays the file's.
HRESULT COrnFDemuxer::SetTitle(int idx) {
  if (!m_bMatroska) return E_NOTIMPL;
  std::lock_guard guard(m_chapterLock);
  return m_titles.SetTitle(idx, &m_chapters);
}

HRESULT COrnFDemuxer::GetTitleInfo(int idx, REFERENCE_TIME* rtDuration, WCHAR** ppszName) {
  if (!m_bMatroska) return E_NOTIMPL;
  return m_titles.GetTitleInfo(idx, rtDuration, ppszName);
}
