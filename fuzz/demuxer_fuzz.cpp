// The splitter's demuxer over a file held in memory, read through a byte stream as the input pin gives it:
// probe and open, choose the default streams, read packets, query the information interfaces, seek once.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/OrnFDemuxer.h"

namespace {

// A seekable library byte stream over the input bytes.
class CMemoryByteStream {
 public:
  CMemoryByteStream(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    pb = avio_alloc_context(buffer, kBufferSize, 0, this, &Read, nullptr, &Seek);
  }
  ~CMemoryByteStream() {
    // The library may have replaced the buffer since the constructor, so pb's current one is
    // freed, and before the context that points to it.
    av_freep(&pb->buffer);
    avio_context_free(&pb);
  }
  // The context keeps this object's address for its callbacks, and a copy would free the same
  // context twice.
  CMemoryByteStream(const CMemoryByteStream&) = delete;
  CMemoryByteStream& operator=(const CMemoryByteStream&) = delete;
  AVIOContext* pb;

 private:
  static constexpr int kBufferSize = 4096;
  static int Read(void* opaque, std::uint8_t* buf, int size) {
    auto* self = static_cast<CMemoryByteStream*>(opaque);
    // Near the end a read is cut short: with 10 bytes left a request for 4096 returns 10, and the
    // next one finds n at 0 and reports the end of the file.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), self->m_size - self->m_pos);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, self->m_data + self->m_pos, n);
    self->m_pos += n;
    return static_cast<int>(n);
  }
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<CMemoryByteStream*>(opaque);
    const auto size = static_cast<std::int64_t>(self->m_size);
    // The force flag can be combined with any whence value, so it is cleared before the
    // comparisons below.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return size;
    const auto here = static_cast<std::int64_t>(self->m_pos);
    const std::int64_t base = whence == SEEK_END ? size : whence == SEEK_CUR ? here : 0;
    // The offset is compared before it is added, so a huge one cannot overflow. With size 100 and
    // SEEK_END the base is 100 and offsets from -100 to 0 pass; the end itself is a valid
    // position.
    if (offset < -base || offset > size - base) return -1;
    self->m_pos = static_cast<std::size_t>(base + offset);
    return base + offset;
  }
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

void ReadPackets(COrnFDemuxer* d, int count) {
  for (int i = 0; i < count; ++i) {
    Packet* p = nullptr;
    const HRESULT hr = d->GetNextPacket(&p);
    // Deleted whatever the result, since deleting a null packet does nothing; only E_FAIL ends the
    // loop before count calls.
    delete p;
    if (hr == E_FAIL) return;
  }
}

void QueryInformation(COrnFDemuxer* d) {
  d->GetDuration();
  UINT keyFrames = 0;
  // The upper limit keeps a damaged count from causing a huge allocation: at most 99999 times are
  // requested.
  if (d->GetKeyFrameCount(&keyFrames) == S_OK && keyFrames > 0 && keyFrames < 100000) {
    std::vector<REFERENCE_TIME> times(keyFrames);
    d->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), &keyFrames);
  }
  long markers = 0;
  d->get_MarkerCount(&markers);
  // Markers count from 1 and the tracks below from 0; both loops stop after 16 entries to bound
  // the time one input takes.
  for (long m = 1; m <= std::min(markers, 16L); ++m) {
    double time = 0;
    d->GetMarkerTime(m, &time);
    BSTR name = nullptr;
    if (d->GetMarkerName(m, &name) == S_OK) SysFreeString(name);
  }
  long current = 0;
  d->get_CurrentMarker(&current);
  for (UINT t = 0, n = std::min(d->GetTrackCount(), 16u); t < n; ++t) {
    TrackElement element{};
    element.Size = sizeof element;
    d->GetTrackInfo(t, &element);
    for (BSTR text : {d->GetTrackName(t), d->GetTrackCodecName(t)})
      if (text) SysFreeString(text);
  }
  BSTR title = nullptr;
  if (d->get_Title(&title) == S_OK) SysFreeString(title);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzQuietMediaLibraries();
  FuzzUsePrivateFolders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CMemoryByteStream bytes(data, size);
  CCriticalSection lock;
  auto* d = new COrnFDemuxer(&lock, nullptr);
  // This reference is matched by the Release at the end, which runs while the byte stream and the
  // lock still exist, as both are destroyed only on return.
  d->GetNonDelegatingUnknown()->AddRef();
  d->SetOpenTimeLimit(2);
  if (d->OpenSource(bytes.pb, nullptr, nullptr, FALSE, FALSE) == S_OK) {
    if (const auto* s = d->SelectVideoStream()) d->SetActiveStream(CBaseDemuxer::video, s->pid);
    if (const auto* s = d->SelectAudioStream({"eng"})) d->SetActiveStream(CBaseDemuxer::audio, s->pid);
    if (const auto* s = d->SelectSubtitleStream({{"*", "*", "", 0}}, "eng"))
      d->SetActiveStream(CBaseDemuxer::subtitle, s->pid);
    QueryInformation(d);
    ReadPackets(d, 64);
    const REFERENCE_TIME duration = d->GetDuration();
    if (duration > 0 && d->Seek(duration / 2) == S_OK) ReadPackets(d, 8);
  }
  d->GetNonDelegatingUnknown()->Release();
  return 0;
}
