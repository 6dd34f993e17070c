#include "splitter/TitleList.h"

#include <cstdio>
#include <cstring>

#include "platform/base/Unicode.h"
#include "platform/com/TaskMemory.h"

CTitleList::CTitleList(AVFormatContext* ctx, bool bMatroska, EditionCalls calls)
    : m_ctx(ctx), m_bMatroska(bMatroska), m_calls(std::move(calls)) {}

int CTitleList::GetNumTitles() const { return (m_bMatroska && m_ctx) ? m_calls.count(m_ctx) : 0; }

int CTitleList::GetTitle() const { return (m_bMatroska && m_ctx) ? m_calls.current(m_ctx) : 0; }

bool CTitleList::ValidIndex(int idx, lavf_compat::EditionInfo* info) const {
  return idx >= 0 && idx < GetNumTitles() && m_calls.get(m_ctx, idx, info);
}

HRESULT CTitleList::SetTitle(int idx) {
  if (!m_bMatroska || !m_ctx) return E_NOTIMPL;
  lavf_compat::EditionInfo info;
  if (!ValidIndex(idx, &info) || !m_calls.setNext(m_ctx, idx)) return E_INVALIDARG;
  m_ctx->duration = info.durationUs;  // AV_TIME_BASE is microseconds
  return S_OK;
}

HRESULT CTitleList::GetTitleInfo(int idx, REFERENCE_TIME* rtDuration, WCHAR** ppszName) const {
  if (!m_bMatroska || !m_ctx) return E_NOTIMPL;
  lavf_compat::EditionInfo info;
  if (!ValidIndex(idx, &info)) return E_INVALIDARG;
  // The edition's length comes from the file: one that 100 ns units cannot hold is reported as unknown.
  if (rtDuration && __builtin_mul_overflow(info.durationUs, REFERENCE_TIME{10}, rtDuration)) *rtDuration = -1;
  if (ppszName) {
    const std::int64_t seconds = info.durationUs / 1000000;
    char clock[64];
    std::snprintf(clock, sizeof clock, " [%02d:%02d:%02d]", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    const std::string name = info.title.empty() ? "E: Edition " + std::to_string(idx + 1) + clock
                                                : "E: " + info.title + clock;
    const std::u16string wide = Utf8ToUtf16(name);
    auto* out = static_cast<WCHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
    if (out == nullptr) return E_OUTOFMEMORY;
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    *ppszName = out;
  }
  return S_OK;
}
