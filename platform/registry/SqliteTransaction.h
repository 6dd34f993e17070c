#pragma once
// One SQLite transaction, rolled back unless committed. Writers begin IMMEDIATE: they take the write
// lock up front (waiting through the busy timeout), so two processes never deadlock upgrading a read.
#include <sqlite3.h>

class CSqliteTransaction {
 public:
  CSqliteTransaction(sqlite3* db, bool write) : m_db(db) {
    m_rc = sqlite3_exec(m_db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
    m_active = m_rc == SQLITE_OK;
  }
  ~CSqliteTransaction() {
    if (m_active) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  CSqliteTransaction(const CSqliteTransaction&) = delete;
  CSqliteTransaction& operator=(const CSqliteTransaction&) = delete;

  int BeginResult() const { return m_rc; }
  int Commit() {
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) m_active = false;
    return rc;
  }

 private:
  sqlite3* m_db;
  int m_rc;
  bool m_active;
};
