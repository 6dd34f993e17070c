/*
 * Sends each packet down one path, chosen by media subtype, container name and packet flags, and
 * pushes the result to the output queue. Parse takes ownership of the packet: each path queues it,
 * replaces it or deletes it. H.264 passes through two stages: ParseAnnexB collects bytes in
 * m_pending and cuts them at start codes into m_units, then GroupAccessUnits joins those into
 * access units. PGS carries one drop flag from packet to packet; the remaining paths hold nothing
 * between calls.
 */
#include "splitter/StreamParser.h"

#include <cstdio>
#include <cstring>

#include "platform/dshow/core/FormatRecords.h"
#include "splitter/NalScanner.h"
#include "splitter/SplitterGuids.h"

namespace {
constexpr BYTE kNalAud = 9;
// A start code is 00 00 01; a fourth leading zero belongs to the bytes before it.
std::size_t FindStartCode(const std::vector<BYTE>& buf, std::size_t from) {
  for (std::size_t i = from; i + 3 <= buf.size(); ++i) {
    if (buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 1) return i;
  }
  return buf.size();
}

// Moves rather than shares: once copied, the time, type and marks are cleared in the source, so
// that only one unit carries them. The source's dwFlags stay set.
void TakeProperties(Packet* to, Packet* from) {
  to->CopyProperties(*from);
  DeleteMediaType(from->pmt);
  from->pmt = nullptr;
  from->rtStart = from->rtStop = Packet::INVALID_TIME;
  from->bDiscontinuity = from->bSyncPoint = FALSE;
}

BYTE UnitType(const Packet* unit) {
  // Bytes 0 to 3 are the length prefix and byte 4 is the NAL header, whose low five bits are the
  // type: 0x67 gives 7, 0x09 gives 9. A unit without a NAL gives 0.
  return unit->GetDataSize() > 4 ? (unit->GetData()[4] & 0x1F) : 0;
}

bool Append(Packet* to, const BYTE* data, std::size_t size) {
  const int old = to->GetDataSize();
  // The first test keeps the sum of old and new size within an int. The payload pointer is read
  // only after the resize, since growing may move the buffer.
  if (size > static_cast<std::size_t>(INT32_MAX - old) || to->SetDataSize(old + static_cast<int>(size)) < 0) {
    return false;
  }
  if (size != 0) std::memcpy(to->GetData() + old, data, size);
  return true;
}
}  // namespace

Packet* NewPacketWithData(const BYTE* data, std::size_t size) {
  auto* p = new (std::nothrow) Packet;
  if (p == nullptr) return nullptr;
  // Size zero skips the append and gives a packet without payload, not a failure.
  if (size > 0 && !Append(p, data, size)) {
    delete p;
    return nullptr;
  }
  return p;
}

// Keeps a reference to out, so the queue must outlive the parser.
CStreamParser::CStreamParser(CPacketFifo& out, std::string container)
    : m_out(out), m_container(std::move(container)) {}

CStreamParser::~CStreamParser() = default;

// m_subtype stays, as Parse sets it before calling this. m_segments needs no clearing here because
// ParsePgs empties it on entry.
void CStreamParser::Reset() {
  m_pending.clear();
  m_pPendingProps.reset();
  m_units.Clear();
  m_bSeenAUD = false;
  m_bDropComposition = false;
}

void CStreamParser::Parse(const AM_MEDIA_TYPE& mt, Packet* p) {
  // Bytes held under the old subtype must not be joined with data of the new one, so they are
  // dropped before this packet is looked at.
  if (mt.subtype != m_subtype) {
    m_subtype = mt.subtype;
    Reset();
  }
  if (p == nullptr) {
    // Held H.264 bytes are the last access unit of the stream: they go out before the mark.
    FlushAnnexB();
    // The null goes through the same queue as the data, which places the end mark behind all
    // packets already pushed.
    Queue(nullptr);
    return;
  }
  if (p->dwFlags & PACKET_FLAG_BYPASS_PARSER) return Queue(p);
  const GUID& st = m_subtype;
  // Two conditions can mark H.264 as start-code data: the MPEG-TS container or the packet's own
  // flag. Other AVC1 packets fall through to the end and pass unchanged.
  if (st == MEDIASUBTYPE_AVC1 && (m_container == "mpegts" || (p->dwFlags & PACKET_FLAG_H264_ANNEXB))) {
    ParseAnnexB(p);
  } else if (st == MEDIASUBTYPE_HDMVSUB) {
    ParsePgs(p);
  } else if (st == MEDIASUBTYPE_HDMV_LPCM_AUDIO) {
    CutFront(p, 4);
  } else if (st == MEDIASUBTYPE_DVD_LPCM_AUDIO) {
    CutFront(p, 3);
  } else if (p->dwFlags & PACKET_FLAG_MOV_TEXT) {
    ParseMovText(p);
  } else if (st == MEDIASUBTYPE_RAW_AAC1 && m_container != "matroska" && m_container != "mp4") {
    ParseAdts(p);
  } else if (st == MEDIASUBTYPE_UTF8 && (p->dwFlags & PACKET_FLAG_SRT)) {
    ParseSrt(p);
  } else if ((st == MEDIASUBTYPE_PCM || st == FourccSubtype(0x736F7774)) && (p->dwFlags & PACKET_FLAG_PLANAR_PCM)) {
    Interleave(mt, p);
  } else {
    Queue(p);
  }
}

// ---- H.264 start codes

void CStreamParser::ParseAnnexB(Packet* p) {
  std::unique_ptr<Packet> incoming(p);
  // Properties are taken here only when none are pending, at the start or after a reset or flush.
  // Otherwise the pending ones belong to the unit still held, and the incoming ones must wait
  // until that unit is cut off.
  if (!m_pPendingProps) {
    m_pPendingProps.reset(new (std::nothrow) Packet);
    if (!m_pPendingProps) return;
    TakeProperties(m_pPendingProps.get(), incoming.get());
  }
  m_pending.insert(m_pending.end(), incoming->GetData(), incoming->GetData() + incoming->GetDataSize());
  std::size_t current = FindStartCode(m_pending, 0);
  if (current == m_pending.size()) {
    // No start code at all (damaged data or a wrong flag): keep only what could begin one.
    if (m_pending.size() > 3) m_pending.erase(m_pending.begin(), m_pending.end() - 3);
    return;
  }
  for (;;) {
    // A unit is complete only when the next start code is seen, so the last one stays in m_pending
    // for a later packet or the flush. The search begins 3 bytes on to avoid finding the same code
    // again.
    const std::size_t next = FindStartCode(m_pending, current + 3);
    if (next == m_pending.size()) break;
    EmitUnit(m_pending.data() + current, next - current);
    // What the incoming packet still carries belongs to the unit after this one.
    Packet* props = m_pPendingProps.get();
    // EmitUnit has just emptied the pending properties. With unit B held and a packet of time T
    // bringing unit C, B goes out with its own properties and C gets T. Clearing the incoming time
    // keeps later units of the same packet from repeating it.
    if (incoming->rtStart != Packet::INVALID_TIME) {
      props->rtStart = incoming->rtStart;
      props->rtStop = incoming->rtStop;
      incoming->rtStart = incoming->rtStop = Packet::INVALID_TIME;
    }
    if (incoming->bDiscontinuity) props->bDiscontinuity = TRUE, incoming->bDiscontinuity = FALSE;
    if (incoming->bSyncPoint) props->bSyncPoint = TRUE, incoming->bSyncPoint = FALSE;
    if (incoming->pmt != nullptr) {
      DeleteMediaType(props->pmt);
      props->pmt = incoming->pmt;
      incoming->pmt = nullptr;
    }
    current = next;
  }
  // The held unit now starts at offset 0 with its start code, ready for more bytes to be added.
  m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(current));
  GroupAccessUnits(false);
}

void CStreamParser::EmitUnit(const BYTE* data, std::size_t size) {
  auto* unit = new (std::nothrow) Packet;
  if (unit == nullptr) return;
  TakeProperties(unit, m_pPendingProps.get());
  // Set explicitly from the pending properties, whose flags stay in place for the units that
  // follow.
  unit->dwFlags = m_pPendingProps->dwFlags;
  CNalScanner scanner;
  scanner.Init(data, size, 0);
  while (scanner.NextNAL()) {
    std::size_t len = scanner.GetDataLength();
    const BYTE* nal = scanner.GetData();
    while (len > 0 && nal[len - 1] == 0) --len;  // the leading zero of a following four-byte code
    if (len == 0) continue;
    // The start code is replaced by a big-endian length: 0x1234 bytes give 00 00 12 34.
    const BYTE prefix[4] = {BYTE(len >> 24), BYTE(len >> 16), BYTE(len >> 8), BYTE(len)};
    if (!Append(unit, prefix, 4) || !Append(unit, nal, len)) break;
  }
  // Pushed even when no NAL was added, so that the time it took over still reaches
  // GroupAccessUnits.
  m_units.Push(unit);
}

// Each pass looks for the end of the access unit that begins at the front of m_units and joins the
// units before that end. In a delimited stream [delimiter, slice, slice, delimiter, slice] ends at
// index 3: three units go out as one packet and two wait. Before any delimiter has been seen, a
// unit with a time starts the next access unit instead.
void CStreamParser::GroupAccessUnits(bool endOfStream) {
  for (;;) {
    const std::size_t count = m_units.Count();
    if (count == 0) return;
    // A delimiter at the front counts too: the stream is delimited, so times no longer end units.
    if (UnitType(m_units.At(0)) == kNalAud) m_bSeenAUD = true;
    std::size_t end = count;
    REFERENCE_TIME start = Packet::INVALID_TIME, stop = Packet::INVALID_TIME;
    for (std::size_t i = 1; i < count; ++i) {
      Packet* unit = m_units.At(i);
      const bool aud = UnitType(unit) == kNalAud;
      if (aud) m_bSeenAUD = true;
      if (aud || (!m_bSeenAUD && unit->rtStart != Packet::INVALID_TIME)) {
        end = i;
        break;
      }
      if (start == Packet::INVALID_TIME && unit->rtStart != Packet::INVALID_TIME) {
        start = unit->rtStart;
        stop = unit->rtStop;
      }
    }
    // Without a boundary more units may still belong here, so everything waits; at the end of the
    // stream the rest is one access unit.
    if (end == count && !endOfStream) return;
    // A time found behind the front unit is handed to the start of the next access unit, unless
    // that already has its own.
    if (end < count && m_units.At(end)->rtStart == Packet::INVALID_TIME) {
      m_units.At(end)->rtStart = start;
      m_units.At(end)->rtStop = stop;
    }
    // The front unit becomes the access unit, so its properties are the ones delivered; the others
    // give only their data.
    Packet* au = m_units.PopFront();
    for (std::size_t i = 1; i < end; ++i) {
      std::unique_ptr<Packet> part(m_units.PopFront());
      Append(au, part->GetData(), static_cast<std::size_t>(part->GetDataSize()));
    }
    if (au->GetDataSize() > 0) {
      Queue(au);
    } else {
      delete au;
    }
  }
}

// The last held unit has no following start code to end it, so it is cut at the end of the data.
// For other subtypes nothing is held and this has no effect.
void CStreamParser::FlushAnnexB() {
  if (m_pPendingProps && !m_pending.empty()) {
    const std::size_t start = FindStartCode(m_pending, 0);
    if (start < m_pending.size()) EmitUnit(m_pending.data() + start, m_pending.size() - start);
  }
  m_pending.clear();
  m_pPendingProps.reset();
  GroupAccessUnits(true);
}

// ---- PGS forced compositions

void CStreamParser::ParsePgs(Packet* p) {
  const int size = p->GetDataSize();
  if (size <= 2) return Queue(p);
  const BYTE* data = p->GetData();
  m_segments.clear();
  int pos = 0;
  while (size - pos >= 3) {
    const BYTE type = data[pos];
    // Each segment is a type byte, a 16-bit big-endian length and a body: 00 13 means 19 bytes. A
    // length beyond the payload is cut to what is there.
    int len = (data[pos + 1] << 8) | data[pos + 2];
    len = std::min(len, size - pos - 3);
    const BYTE* body = data + pos + 3;
    // Only type 0x16 changes the decision, which then holds for the segments after it, also in
    // later packets. Zero in body byte 10 lets them pass; otherwise bit 0x40 of byte 14 must be
    // set. A body too short for that test leaves the decision as it was.
    if (type == 0x16 && len > 10) {
      if (body[10] == 0) {
        m_bDropComposition = false;
      } else if (len > 18) {
        m_bDropComposition = (body[14] & 0x40) == 0;
      }
    }
    if (!m_bDropComposition) m_segments.insert(m_segments.end(), data + pos, body + len);
    pos += 3 + len;
  }
  if (m_segments.empty()) {
    delete p;
    return;
  }
  // Equal sizes mean that nothing was left out, so the original goes on without a copy.
  if (static_cast<int>(m_segments.size()) == size) return Queue(p);
  // The payload may share its buffer with other packets: the kept segments go into a fresh one.
  av_packet_unref(p->packet);
  av_packet_free(&p->packet);
  // m_segments holds its own copy of the bytes, which is why the old payload could be released
  // first.
  if (!Append(p, m_segments.data(), m_segments.size())) {
    delete p;
    return;
  }
  Queue(p);
}

// ---- Prefixes and headers

void CStreamParser::CutFront(Packet* p, int bytes) {
  // A packet shorter than its header carries nothing to play.
  if (p->GetDataSize() < bytes) {
    delete p;
    return;
  }
  // Moving the start inside the payload writes nothing: the buffer may be shared with other packets.
  p->packet->data += bytes;
  p->packet->size -= bytes;
  Queue(p);
}

// The first two bytes are the big-endian text length: 00 05 keeps the 5 bytes after it and cuts
// whatever follows the text. A payload of 2 bytes or less, or a length beyond the data, deletes
// the packet.
void CStreamParser::ParseMovText(Packet* p) {
  const int size = p->GetDataSize();
  if (size > 2) {
    const int length = (p->GetData()[0] << 8) | p->GetData()[1];
    if (length <= size - 2) {
      p->packet->data += 2;
      p->packet->size = length;
      return Queue(p);
    }
  }
  delete p;
}

void CStreamParser::ParseAdts(Packet* p) {
  const BYTE* d = p->GetData();
  // Twelve set bits are the ADTS sync word. The lowest bit of the second byte says that no
  // checksum follows: FF F1 has a 7-byte header, FF F0 one of 9. Data without the sync word is
  // queued untouched.
  if (p->GetDataSize() >= 2 && d[0] == 0xFF && (d[1] & 0xF0) == 0xF0) {
    return CutFront(p, (d[1] & 0x01) ? 7 : 9);
  }
  Queue(p);
}

// ---- SubRip

namespace {
// The line that starts at pos (its line feed excluded) as a terminated copy, so the scan stays inside it.
std::string LineAt(const BYTE* data, std::size_t size, std::size_t pos, std::size_t* next) {
  std::size_t end = pos;
  while (end < size && data[end] != '\n' && data[end] != 0) ++end;
  *next = end < size && data[end] == '\n' ? end + 1 : end;
  // A carriage return before the line feed stays in the copy, so IsBlankLine has to accept it.
  return std::string(reinterpret_cast<const char*>(data + pos), end - pos);
}

bool IsTimeLine(const std::string& line) {
  int h1, m1, s1, ms1, h2, m2, s2, ms2;
  unsigned x1, x2, y1, y2;
  // Eight converted numbers make both times complete; the X and Y coordinates after them are
  // optional.
  return std::sscanf(line.c_str(), "%d:%2d:%2d%*1[,.]%3d --> %d:%2d:%2d%*1[,.]%3d%*[ ]X1:%u X2:%u Y1:%u Y2:%u", &h1,
                     &m1, &s1, &ms1, &h2, &m2, &s2, &ms2, &x1, &x2, &y1, &y2) > 7;
}

bool IsBlankLine(const std::string& line) { return line.find_first_not_of(" \r") == std::string::npos; }
}  // namespace

void CStreamParser::ParseSrt(Packet* p) {
  std::unique_ptr<Packet> incoming(p);
  const BYTE* data = p->GetData();
  const std::size_t size = static_cast<std::size_t>(p->GetDataSize());
  if (data == nullptr) return;
  std::size_t pos = 0;
  bool first = true;
  bool split = false;
  while (pos < size && data[pos] != 0) {
    std::size_t afterFirst = 0, afterSecond = 0;
    std::size_t textStart;
    // The time line may come first or after one other line, normally the block's counter; the text
    // starts behind it either way.
    if (IsTimeLine(LineAt(data, size, pos, &afterFirst))) {
      textStart = afterFirst;
    } else if (afterFirst < size && IsTimeLine(LineAt(data, size, afterFirst, &afterSecond))) {
      textStart = afterSecond;
    } else {
      break;
    }
    std::size_t textEnd = textStart;
    // Text runs through the first blank line, which is kept as part of it, or to a zero byte or
    // the end of the data.
    while (textEnd < size && data[textEnd] != 0) {
      std::size_t next = 0;
      const bool blank = IsBlankLine(LineAt(data, size, textEnd, &next));
      if (next == textEnd) break;
      textEnd = next;
      if (blank) break;
    }
    Packet* block = NewPacketWithData(data + textStart, textEnd - textStart);
    if (block == nullptr) break;
    block->StreamId = p->StreamId;
    block->bDiscontinuity = p->bDiscontinuity;
    block->bSyncPoint = p->bSyncPoint;
    // The written times are not used: every block gets the time of the packet it came in.
    block->rtStart = p->rtStart;
    block->rtStop = p->rtStop;
    // The media type has a single owner, so it moves to the first block and later blocks carry
    // none.
    if (first) {
      block->pmt = p->pmt;
      p->pmt = nullptr;
      first = false;
    }
    Queue(block);
    split = true;
    if (textEnd == pos) break;
    pos = textEnd;
  }
  // A payload that starts without a time line is already plain text (the usual form in Matroska and MP4):
  // it passes as it is instead of being lost.
  if (!split) Queue(incoming.release());
}

// ---- Planar PCM

void CStreamParser::Interleave(const AM_MEDIA_TYPE& mt, Packet* p) {
  int channels = 0, bits = 0;
  if (mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= sizeof(WAVEFORMATEX) && mt.pbFormat != nullptr) {
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, mt.pbFormat, sizeof(wfx));
    channels = wfx.nChannels;
    bits = wfx.wBitsPerSample;
  } else if (mt.formattype == FORMAT_XiphFormat && mt.cbFormat >= 12 && mt.pbFormat != nullptr) {
    DWORD words[3];
    // Copied out because the format block is a plain byte buffer with no promised alignment.
    std::memcpy(words, mt.pbFormat, sizeof(words));
    channels = words[0] & 0xFFFF;
    bits = words[2] & 0xFFFF;
  }
  const int b = bits / 8;
  const std::size_t size = static_cast<std::size_t>(p->GetDataSize());
  // One channel needs nothing; a format without channels or whole bytes per sample, or a payload that is
  // not whole frames, cannot be cut into planes: such packets pass as they are.
  if (channels <= 1 || b == 0 || size % (static_cast<std::size_t>(channels) * b) != 0) return Queue(p);
  std::unique_ptr<Packet> incoming(p);
  // The copy serves to allocate a payload of the right size; the loops below overwrite all of it.
  auto* out = NewPacketWithData(p->GetData(), size);
  if (out == nullptr) return;
  out->CopyProperties(*p);
  const std::size_t plane = size / channels;
  const std::size_t samples = plane / b;
  const BYTE* in = p->GetData();
  BYTE* dst = out->GetData();
  for (int c = 0; c < channels; ++c) {
    for (std::size_t s = 0; s < samples; ++s) {
      // Sample s of channel c moves from its plane to frame s. With 2 channels, 16 bits and 8
      // bytes, a plane is 4 bytes, and L0 L1 R0 R1 becomes L0 R0 L1 R1: L1 goes from byte 2 to
      // byte 4.
      std::memcpy(dst + (s * channels + c) * b, in + c * plane + s * b, b);
    }
  }
  Queue(out);
}
