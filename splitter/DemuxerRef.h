#pragma once
// CDemuxerRef: a reference of the holder's own on a demuxer. A client's thread that asks the splitter for
// its demuxer holds one for as long as it uses it: a Load on another thread may meanwhile release the
// filter's reference, which would otherwise destroy the demuxer under the call.
#include <utility>

#include "splitter/BaseDemuxer.h"

class CDemuxerRef {
 public:
  CDemuxerRef() = default;
  explicit CDemuxerRef(CBaseDemuxer* demuxer) : m_p(demuxer) {
    if (m_p) m_p->NonDelegatingAddRef();
  }
  ~CDemuxerRef() {
    if (m_p) m_p->NonDelegatingRelease();
  }
  CDemuxerRef(CDemuxerRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  CDemuxerRef& operator=(CDemuxerRef&& other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }
  CDemuxerRef(const CDemuxerRef&) = delete;
  CDemuxerRef& operator=(const CDemuxerRef&) = delete;

  CBaseDemuxer* get() const { return m_p; }
  CBaseDemuxer* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  CBaseDemuxer* m_p = nullptr;
};
