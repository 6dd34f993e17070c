// COrnFDemuxer, the information interfaces players ask from their own threads: key frames and metadata.
#include <strings.h>

#include "platform/base/Unicode.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "splitter/OrnFDemuxer.h"
#include "splitter/lavf_compat.h"

namespace {

struct PropertyRow {
  const char* name;
  const char* key;
  int where;  // 0 container, 1 active video stream, 2 active subtitle stream
};
constexpr PropertyRow kProperties[] = {
    {"rotation", "rotate", 1},
    {"rotate", "rotate", 1},
    {"stereoscopic3dmode", "stereo_mode", 1},
    {"stereo_mode", "stereo_mode", 1},
    {"stereo_subtitle_offset_id", "3d-plane", 2},
    {"stereo_subtitle_offset_ids", "pg_offset_sequences", 0},
    {"stereo_interactive_offset_ids", "ig_offset_sequences", 0},
};

// The first entry whose key begins with key (any case); empty when none.
std::string FirstEntry(const AVDictionary* dict, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, AV_DICT_IGNORE_SUFFIX);
  return e && e->value ? e->value : "";
}

}  // namespace

// Null with the answer in *hr when the active video stream has no key-frame list to give.
AVStream* COrnFDemuxer::KeyFrameStream(HRESULT* hr) const {
  const int pid = m_activeStreams[video];
  if (!m_avFormat || pid < 0 || static_cast<unsigned>(pid) >= m_avFormat->nb_streams) {
    *hr = E_NOTIMPL;
    return nullptr;
  }
  if (!m_bMatroska && !m_bAVI && !m_bMP4) {
    *hr = E_FAIL;
    return nullptr;
  }
  if (m_bFragmentedMp4) {
    *hr = S_FALSE;
    return nullptr;
  }
  *hr = S_OK;
  return m_avFormat->streams[pid];
}

HRESULT COrnFDemuxer::GetKeyFrameCount(UINT* pnKFs) {
  if (!pnKFs) return E_POINTER;
  HRESULT hr;
  std::lock_guard guard(m_readLock);
  AVStream* st = KeyFrameStream(&hr);
  if (!st) return hr;
  UINT keys = 0;
  const int entries = avformat_index_get_entries_count(st);
  for (int i = 0; i < entries; ++i)
    if (avformat_index_get_entry(st, i)->flags & AVINDEX_KEYFRAME) ++keys;
  *pnKFs = keys;
  // No index and no frame count (Matroska without cues, say) is an empty list, not "every frame is a key".
  return keys > 0 && static_cast<std::int64_t>(keys) == st->nb_frames ? S_FALSE : S_OK;
}

HRESULT COrnFDemuxer::GetKeyFrames(const GUID* pFormat, REFERENCE_TIME* pKFs, UINT* pnKFs) {
  if (!pFormat || !pKFs || !pnKFs) return E_POINTER;
  if (*pFormat != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  HRESULT hr;
  std::lock_guard guard(m_readLock);
  AVStream* st = KeyFrameStream(&hr);
  if (!st) return hr;
  const UINT capacity = *pnKFs;
  *pnKFs = 0;
  const int entries = avformat_index_get_entries_count(st);
  for (int i = 0; i < entries && *pnKFs < capacity; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    if (e->flags & AVINDEX_KEYFRAME) pKFs[(*pnKFs)++] = ConvertToRefTime(e->timestamp, st->time_base, Packet::INVALID_TIME);
  }
  return S_OK;
}

HRESULT COrnFDemuxer::LookupMetadata(const char* key, int streamIndex, std::string* value) const {
  if (!m_avFormat) return VFW_E_NOT_FOUND;
  if (streamIndex >= static_cast<int>(m_avFormat->nb_streams)) return E_INVALIDARG;
  if (streamIndex < 0) {
    std::lock_guard guard(m_metaLock);
    *value = FirstEntry(m_metaSnapshot, key);
  } else {
    const AVStream* st = m_avFormat->streams[streamIndex];
    *value = FirstEntry(st->metadata, key);
    // The 5.1 MP4 reader keeps rotation in the display matrix, not in a "rotate" tag.
    if (value->empty() && strcasecmp(key, "rotate") == 0) *value = lavf_compat::RotationText(st);
  }
  return value->empty() ? VFW_E_NOT_FOUND : S_OK;
}

HRESULT COrnFDemuxer::Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* /*pErrorLog*/) {
  if (!pszPropName || !pVar) return E_INVALIDARG;
  if (pVar->vt != VT_EMPTY && pVar->vt != VT_BSTR) return E_FAIL;
  const std::string name = Utf16ToUtf8(pszPropName);
  std::string key = name;
  int streamIndex = -1;
  for (const PropertyRow& row : kProperties) {
    if (strcasecmp(row.name, name.c_str()) != 0) continue;
    key = row.key;
    if (row.where == 1) streamIndex = m_activeStreams[video];
    if (row.where == 2) {
      const int active = m_activeStreams[subtitle];
      streamIndex = active == FORCED_SUBTITLE_PID ? m_nForcedSubStream.load() : active;
    }
    break;
  }
  if (streamIndex < -1) streamIndex = -1;
  std::string text;
  const HRESULT hr = LookupMetadata(key.c_str(), streamIndex, &text);
  if (FAILED(hr)) return hr;
  BSTR bstr = SysAllocString(Utf8ToUtf16(text).c_str());
  if (!bstr) return E_OUTOFMEMORY;
  VariantClear(pVar);
  pVar->vt = VT_BSTR;
  pVar->bstrVal = bstr;
  return S_OK;
}

// --- Texts and chapters ----------------------------------------------------------------------------------

HRESULT COrnFDemuxer::ContainerText(BSTR* out, const char* key) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::string text;
  const HRESULT hr = LookupMetadata(key, -1, &text);
  if (FAILED(hr)) return hr;
  *out = SysAllocString(Utf8ToUtf16(text).c_str());
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT COrnFDemuxer::get_Description(BSTR* p) {
  const HRESULT hr = ContainerText(p, "comment");
  return hr == VFW_E_NOT_FOUND ? ContainerText(p, "description") : hr;
}

HRESULT COrnFDemuxer::get_ExSeekCapabilities(long* pExCapabilities) {
  if (!pExCapabilities) return E_POINTER;
  *pExCapabilities = AM_EXSEEK_CANSEEK | (Chapters().empty() ? 0 : AM_EXSEEK_MARKERSEEK);
  return S_OK;
}

HRESULT COrnFDemuxer::get_MarkerCount(long* pMarkerCount) {
  if (!pMarkerCount) return E_POINTER;
  *pMarkerCount = static_cast<long>(Chapters().size());
  return S_OK;
}

// The container's start in 100 ns; chapter times are absolute, positions relative to it. The start comes from
// the file: one that 100 ns units cannot hold is no start the file really has, so it counts as none.
static REFERENCE_TIME StartOffset(const AVFormatContext* ctx) {
  if (!ctx || ctx->start_time == AV_NOPTS_VALUE) return 0;
  REFERENCE_TIME offset = 0;
  return __builtin_mul_overflow(ctx->start_time, REFERENCE_TIME{10}, &offset) ? 0 : offset;
}

// What plays now: the graph's position, which trails the packets read by everything queued downstream. The
// last packet read stands in only where no graph answers (a demuxer outside a graph).
REFERENCE_TIME COrnFDemuxer::PlayedPosition() const {
  if (m_pSettings) {
    const auto graph = CGraphRef<IFilterGraph>::Adopt(m_pSettings->GetGraph());
    LONGLONG position = 0;
    if (const auto seeking = graph.As<IMediaSeeking>(IID_IMediaSeeking);
        seeking && SUCCEEDED(seeking->GetCurrentPosition(&position)))
      return position;
  }
  return m_rtCurrent.load(std::memory_order_relaxed);
}

HRESULT COrnFDemuxer::get_CurrentMarker(long* pCurrentMarker) {
  if (!pCurrentMarker) return E_POINTER;
  *pCurrentMarker = 0;
  const REFERENCE_TIME position = PlayedPosition() + StartOffset(m_avFormat);
  const std::vector<DemuxerChapter> chapters = Chapters();
  for (size_t i = 0; i < chapters.size(); ++i) {
    if (position < chapters[i].start) continue;
    *pCurrentMarker = static_cast<long>(i + 1);
    if (position <= chapters[i].end) return S_OK;
  }
  return *pCurrentMarker ? S_OK : E_FAIL;
}

HRESULT COrnFDemuxer::GetMarkerTime(long MarkerNum, double* pMarkerTime) {
  if (!pMarkerTime) return E_POINTER;
  const std::vector<DemuxerChapter> chapters = Chapters();
  if (MarkerNum < 1 || static_cast<size_t>(MarkerNum) > chapters.size()) return E_FAIL;
  const REFERENCE_TIME start = chapters[MarkerNum - 1].start - StartOffset(m_avFormat);
  *pMarkerTime = static_cast<double>(start) / 1e7;
  return S_OK;
}

HRESULT COrnFDemuxer::GetMarkerName(long MarkerNum, BSTR* pbstrMarkerName) {
  if (!pbstrMarkerName) return E_POINTER;
  const std::vector<DemuxerChapter> chapters = Chapters();
  if (MarkerNum < 1 || static_cast<size_t>(MarkerNum) > chapters.size()) return E_FAIL;
  const std::string& title = chapters[MarkerNum - 1].title;
  const std::string name = title.empty() ? "Chapter " + std::to_string(MarkerNum) : title;
  *pbstrMarkerName = SysAllocString(Utf8ToUtf16(name).c_str());
  return *pbstrMarkerName ? S_OK : E_OUTOFMEMORY;
}
