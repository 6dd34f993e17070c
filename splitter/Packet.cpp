#include "splitter/Packet.h"

Packet::~Packet() {
  DeleteMediaType(pmt);
  av_packet_free(&packet);
}

int Packet::SetDataSize(int len) {
  if (len < 0) return -1;
  if (len <= GetDataSize()) {
    // Only the size changes. av_shrink_packet would zero the padding after the new end, and laces of one
    // Matroska block share a buffer: that would wipe the start of the next packet.
    if (packet) packet->size = len;
    return 0;
  }
  if (packet == nullptr) {
    AVPacket* fresh = av_packet_alloc();
    if (fresh == nullptr) return -1;
    if (av_new_packet(fresh, len) < 0) {
      av_packet_free(&fresh);
      return -1;
    }
    packet = fresh;
    return 0;
  }
  // av_grow_packet copies a shared or read-only payload before it grows it, so other holders keep theirs.
  return av_grow_packet(packet, len - packet->size) < 0 ? -1 : 0;
}

HRESULT Packet::CopyProperties(const Packet& src) {
  StreamId = src.StreamId;
  bDiscontinuity = src.bDiscontinuity;
  bSyncPoint = src.bSyncPoint;
  pos = src.pos;
  rtStart = src.rtStart;
  rtStop = src.rtStop;
  rtPTS = src.rtPTS;
  rtDTS = src.rtDTS;
  dwFlags = src.dwFlags;
  if (src.pmt == nullptr) return S_OK;
  DeleteMediaType(pmt);
  pmt = CreateMediaType(src.pmt);
  return pmt ? S_OK : E_OUTOFMEMORY;
}
