#pragma once
// CStreamParser: reshapes each packet an output pin accepts into the form its media type promises, before
// the packet enters the pin's queue: H.264 in start-code form becomes one length-prefixed access unit per
// packet, PGS subtitles keep only forced compositions, SubRip blocks lose their time lines, MP4 timed text
// loses its length prefix, ADTS and LPCM headers go, planar PCM is interleaved. Everything else passes as
// it is. Runs on the demux thread; Reset runs while that thread is parked in a seek.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/core/AmMediaType.h"
#include "splitter/PacketFifo.h"

class CStreamParser {
 public:
  // out: the pin's queue; container: the demuxer's short format name.
  CStreamParser(CPacketFifo& out, std::string container);
  ~CStreamParser();
  CStreamParser(const CStreamParser&) = delete;
  CStreamParser& operator=(const CStreamParser&) = delete;

  // mt: the type the pin delivers now. A null packet is the end of the stream: what the parser still holds
  // goes out first, then the mark.
  void Parse(const AM_MEDIA_TYPE& mt, Packet* pPacket);
  // Drops what is held (a flush or a new type).
  void Reset();

 private:
  void Queue(Packet* p) { m_out.Push(p); }
  void ParseAnnexB(Packet* p);
  void CutUnits(bool endOfStream);
  void EmitUnit(const BYTE* data, std::size_t size);
  void GroupAccessUnits(bool endOfStream);
  void FlushAnnexB();
  void ParsePgs(Packet* p);
  void ParseMovText(Packet* p);
  void ParseAdts(Packet* p);
  void CutFront(Packet* p, int bytes);
  void ParseSrt(Packet* p);
  void Interleave(const AM_MEDIA_TYPE& mt, Packet* p);

  CPacketFifo& m_out;
  std::string m_container;
  GUID m_subtype{};

  // H.264: bytes not yet cut into units, and the properties the next unit takes.
  std::vector<BYTE> m_pending;
  std::unique_ptr<Packet> m_pPendingProps;
  CPacketFifo m_units;
  bool m_bSeenAUD = false;

  // PGS
  bool m_bDropComposition = false;
  std::vector<BYTE> m_segments;
};

// Shared with the parser's tests: makes a packet holding a copy of those bytes; null when memory runs out.
Packet* NewPacketWithData(const BYTE* data, std::size_t size);
