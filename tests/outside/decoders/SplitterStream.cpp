/*
 * Reads a media file through the demuxer and copies one stream's types and packets into plain
 * structs, so the result outlives the demuxer. A failed open or a missing stream gives an empty
 * result.
 */
#include "tests/outside/decoders/SplitterStream.h"

#include <memory>

#include "platform/base/Unicode.h"
#include "splitter/OrnFDemuxer.h"

DemuxedStream DemuxFirstStream(const std::string& path, bool video) {
  DemuxedStream out;
  CCriticalSection lock;
  auto* demuxer = new COrnFDemuxer(&lock, nullptr);
  // Holds the demuxer for the whole read; the Release at the end pairs with this.
  demuxer->GetNonDelegatingUnknown()->AddRef();
  const auto type = video ? CBaseDemuxer::video : CBaseDemuxer::audio;
  if (demuxer->Open(Utf8ToUtf16(path).c_str()) == S_OK && !demuxer->GetStreams(type)->empty()) {
    const auto& stream = demuxer->GetStreams(type)->front();
    for (const AM_MEDIA_TYPE& mt : stream.streamInfo->mtypes) out.types.emplace_back(mt);
    demuxer->SetActiveStream(type, stream.pid);
    for (;;) {
      Packet* raw = nullptr;
      const HRESULT hr = demuxer->GetNextPacket(&raw);
      if (FAILED(hr)) break;
      // Success codes other than S_OK bring no packet to keep, so reading goes on; only a failure
      // code ends the loop.
      if (hr != S_OK) continue;
      std::unique_ptr<Packet> p(raw);
      if (p->StreamPid() != stream.pid) continue;
      TestPacket packet;
      packet.bytes.assign(p->GetData(), p->GetData() + p->GetDataSize());
      packet.start = p->rtStart == Packet::INVALID_TIME ? kNoTime : p->rtStart;
      packet.syncPoint = p->bSyncPoint != FALSE;
      out.packets.push_back(std::move(packet));
    }
  }
  demuxer->GetNonDelegatingUnknown()->Release();
  return out;
}
