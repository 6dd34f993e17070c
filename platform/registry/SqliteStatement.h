#pragma once
// One prepared SQLite statement, finalised when it goes out of scope. The first failure (prepare or bind)
// sticks and is what Step() reports, so callers check once.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CSqliteStatement {
 public:
  CSqliteStatement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
  ~CSqliteStatement() { sqlite3_finalize(m_stmt); }
  CSqliteStatement(const CSqliteStatement&) = delete;
  CSqliteStatement& operator=(const CSqliteStatement&) = delete;

  CSqliteStatement& Bind(int index, std::string_view text) {
    if (m_rc == SQLITE_OK) {
      m_rc = sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    return *this;
  }
  CSqliteStatement& Bind(int index, std::int64_t number) {
    if (m_rc == SQLITE_OK) m_rc = sqlite3_bind_int64(m_stmt, index, number);
    return *this;
  }
  // An empty blob is bound as a zero-length blob, never as NULL, so "no bytes" stays a value.
  CSqliteStatement& BindBlob(int index, const void* data, std::size_t size) {
    if (m_rc != SQLITE_OK) return *this;
    m_rc = size == 0 ? sqlite3_bind_zeroblob(m_stmt, index, 0)
                     : sqlite3_bind_blob(m_stmt, index, data, static_cast<int>(size), SQLITE_TRANSIENT);
    return *this;
  }

  // SQLITE_ROW, SQLITE_DONE or the error.
  int Step() { return m_rc == SQLITE_OK ? sqlite3_step(m_stmt) : m_rc; }

  std::int64_t Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
  std::string Text(int column) const {
    const auto* text = sqlite3_column_text(m_stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(m_stmt, column))
                : std::string();
  }
  std::vector<unsigned char> Blob(int column) const {
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data ? std::vector<unsigned char>(data, data + size) : std::vector<unsigned char>();
  }

 private:
  sqlite3_stmt* m_stmt = nullptr;
  int m_rc = SQLITE_OK;
};
