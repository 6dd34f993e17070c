#pragma once
// Packet: one demuxed packet on its way from the demuxer to an output pin. It holds the payload as a
// reference to the library's packet (no copy) and is owned by one holder at a time: demux thread, pin
// queue, delivery thread. Deleting it frees its media type and drops its payload reference.
#include <cstdint>

#include "platform/dshow/core/AmMediaType.h"

extern "C" {
#include <libavcodec/packet.h>
}

inline constexpr DWORD PACKET_FLAG_BYPASS_PARSER = 0x01;
inline constexpr DWORD PACKET_FLAG_MOV_TEXT = 0x02;
inline constexpr DWORD PACKET_FLAG_FORCED_SUBTITLE = 0x04;
inline constexpr DWORD PACKET_FLAG_H264_ANNEXB = 0x08;
inline constexpr DWORD PACKET_FLAG_SRT = 0x10;
inline constexpr DWORD PACKET_FLAG_PLANAR_PCM = 0x20;

class Packet {
 public:
  // The library's "no time stamp" bit pattern.
  static constexpr REFERENCE_TIME INVALID_TIME = INT64_MIN;

  Packet() = default;
  ~Packet();
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  // StreamId is unsigned but also carries the negative pseudo pids; compare it through this.
  std::int32_t StreamPid() const { return static_cast<std::int32_t>(StreamId); }

  BYTE* GetData() const { return packet ? packet->data : nullptr; }
  int GetDataSize() const { return packet ? packet->size : 0; }

  // len < 0: -1. Shrinking keeps the leading bytes; growing keeps the bytes and appends len - size bytes of
  // undefined content; a packet without data gets a fresh payload. -1 (packet unchanged) when memory runs out.
  int SetDataSize(int len);

  // Copies the ids, flags, position and times, and a deep copy of src's media type; never the payload.
  // E_OUTOFMEMORY when the media type cannot be copied (pmt stays null then).
  HRESULT CopyProperties(const Packet& src);

  DWORD StreamId = 0;
  BOOL bDiscontinuity = FALSE;
  BOOL bSyncPoint = FALSE;
  std::int64_t pos = -1;
  REFERENCE_TIME rtStart = INVALID_TIME;
  REFERENCE_TIME rtStop = INVALID_TIME;
  REFERENCE_TIME rtPTS = INVALID_TIME;
  REFERENCE_TIME rtDTS = INVALID_TIME;
  AM_MEDIA_TYPE* pmt = nullptr;
  DWORD dwFlags = 0;
  AVPacket* packet = nullptr;
};
