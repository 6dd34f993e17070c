/*
 * Moves values between memory and a file descriptor through one fixed buffer. Loads end in Take
 * and stores in Put, which refill or flush the buffer, while the typed methods only lay out bytes.
 * The failure flag is never cleared: after a failed read, write or check, later calls do nothing
 * or return false. Bytes can stay buffered after the last value, so a writer must end with Flush
 * and look at its result.
 */
#include "ornvis/engine/ArchiveStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr unsigned char kWideMark[3] = {0xFF, 0xFE, 0xFF};
}

// Counts from the current offset, so a descriptor that was already partly read gives the right
// remainder. If the size cannot be found it stays 0, and ReadString then accepts only strings
// whose text is already in the buffer.
CArchive::CArchive(int fd, Mode mode) : m_fd(fd), m_mode(mode) {
  if (mode != load) return;
  struct stat st {};
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  if (::fstat(fd, &st) == 0 && offset >= 0 && st.st_size > offset) {
    m_nFileLeft = static_cast<uint64_t>(st.st_size - offset);
  }
}

// A value may straddle two buffer loads: with 1 byte left, a 4-byte int takes that byte, refills
// and takes 3 more. On failure out may be partly filled, so the callers pass scratch space.
bool CArchive::Take(unsigned char* out, size_t size) {
  if (m_bFailed || m_mode != load) return false;
  while (size > 0) {
    if (m_nPos == m_nEnd) {
      const ssize_t n = ::read(m_fd, m_buffer, sizeof m_buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        m_bFailed = true;
        return false;
      }
      m_nPos = 0;
      m_nEnd = static_cast<size_t>(n);
      // Stops at 0 in case the file grew after it was measured; wrapping round would lift the
      // limit that ReadString puts on lengths.
      m_nFileLeft = m_nFileLeft > static_cast<uint64_t>(n) ? m_nFileLeft - static_cast<uint64_t>(n) : 0;
    }
    const size_t chunk = std::min(size, m_nEnd - m_nPos);
    std::memcpy(out, m_buffer + m_nPos, chunk);
    m_nPos += chunk;
    out += chunk;
    size -= chunk;
  }
  return true;
}

bool CArchive::TakeUInt(uint64_t& value, size_t bytes) {
  unsigned char raw[8];
  if (!Take(raw, bytes)) return false;
  value = 0;
  // Highest byte first: 80 02 00 00 gives 0, 0, 2, then 2 * 256 + 128 = 640.
  for (size_t i = bytes; i-- > 0;) value = (value << 8) | raw[i];
  return true;
}

bool CArchive::Read(void* data, size_t size) {
  // Read through a scratch copy, so a short read leaves the caller's value as it was.
  std::string scratch(size, '\0');
  if (!Take(reinterpret_cast<unsigned char*>(scratch.data()), size)) return false;
  std::memcpy(data, scratch.data(), size);
  return true;
}

bool CArchive::ReadInt(INT& value) {
  uint64_t raw = 0;
  if (!TakeUInt(raw, 4)) return false;
  value = static_cast<INT>(static_cast<uint32_t>(raw));
  return true;
}

bool CArchive::ReadStringLength(uint64_t& units) {
  uint64_t value = 0;
  if (!TakeUInt(value, 1)) return false;
  if (value < 0xFF) return units = value, true;
  // The byte FF only announces a wider field: FF 2C 01 is 0x012C, 300 units.
  if (!TakeUInt(value, 2)) return false;
  if (value < 0xFFFE) return units = value, true;
  // A second wide mark (FFFE) here is never written; the reader of the class library would take it as
  // a mark again, but nothing of ours produces it, so it counts as damage.
  if (value == 0xFFFE) return m_bFailed = true, false;
  if (!TakeUInt(value, 4)) return false;
  if (value < 0xFFFFFFFFu) return units = value, true;
  if (!TakeUInt(value, 8)) return false;
  return units = value, true;
}

bool CArchive::ReadString(std::u16string& text) {
  unsigned char mark[3];
  if (!Take(mark, 3)) return false;
  if (std::memcmp(mark, kWideMark, 3) != 0) return m_bFailed = true, false;
  uint64_t units = 0;
  if (!ReadStringLength(units)) return false;
  const uint64_t bytesLeft = m_nFileLeft + (m_nEnd - m_nPos);
  // Halving the bytes, rather than doubling units, cannot overflow on a 64-bit length.
  if (units > bytesLeft / 2) return m_bFailed = true, false;
  std::u16string value(static_cast<size_t>(units), u'\0');
  for (char16_t& unit : value) {
    uint64_t raw = 0;
    if (!TakeUInt(raw, 2)) return false;
    unit = static_cast<char16_t>(raw);
  }
  text = std::move(value);
  return true;
}

void CArchive::Put(const unsigned char* data, size_t size) {
  if (m_bFailed || m_mode != store) return;
  while (size > 0) {
    if (m_nPos == sizeof m_buffer && !Flush()) return;
    const size_t chunk = std::min(size, sizeof m_buffer - m_nPos);
    std::memcpy(m_buffer + m_nPos, data, chunk);
    m_nPos += chunk;
    data += chunk;
    size -= chunk;
  }
}

void CArchive::PutUInt(uint64_t value, size_t bytes) {
  unsigned char raw[8];
  for (size_t i = 0; i < bytes; ++i) raw[i] = static_cast<unsigned char>(value >> (8 * i));
  Put(raw, bytes);
}

void CArchive::Write(const void* data, size_t size) { Put(static_cast<const unsigned char*>(data), size); }

void CArchive::WriteInt(INT value) { PutUInt(static_cast<uint32_t>(value), 4); }

void CArchive::WriteString(std::u16string_view text) {
  Put(kWideMark, 3);
  const uint64_t units = text.size();
  if (units < 0xFF) {
    PutUInt(units, 1);
  } else if (units < 0xFFFE) {
    PutUInt(0xFF, 1);
    PutUInt(units, 2);
  } else if (units < 0xFFFFFFFFu) {
    // The FF of the one-byte field and the FFFF of the 16-bit one, written together.
    PutUInt(0xFFFFFF, 3);
    PutUInt(units, 4);
  } else {
    PutUInt(0xFFFFFFFFFFFFFFull, 7);
    PutUInt(units, 8);
  }
  for (char16_t unit : text) PutUInt(unit, 2);
}

bool CArchive::Flush() {
  if (m_mode != store || m_bFailed) return false;
  size_t done = 0;
  // write may accept only part of the buffer, so each round goes on from done.
  while (done < m_nPos) {
    const ssize_t n = ::write(m_fd, m_buffer + done, m_nPos - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_bFailed = true;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  m_nPos = 0;
  return true;
}
