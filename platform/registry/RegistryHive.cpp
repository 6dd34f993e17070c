#include "platform/registry/RegistryHive.h"

#include <unistd.h>

#include <utility>

#include "platform/registry/KeyPath.h"
#include "platform/registry/Registry.h"
#include "platform/registry/SqliteStatement.h"
#include "platform/registry/SqliteTransaction.h"

namespace {
// Long enough that a writer in another process always finishes first, short enough not to look hung.
constexpr int kBusyTimeoutMs = 5000;

// A hive that only its owner opens keeps a write-ahead log: a commit costs no sync, and readers never wait
// for writers. A machine-wide hive keeps a rollback journal, because a WAL reader must be able to write
// the folder, and users read the machine hives without that right. Either way a crash loses at most the
// last commits, never the file.
constexpr const char* kPrivateSettings = "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;";
constexpr const char* kSharedSettings = "PRAGMA journal_mode = TRUNCATE; PRAGMA synchronous = NORMAL;";

// keys: every key but the root, by folded full path, with its folded parent and its name as first spelt.
// vals: values by folded key path and folded name, with the name as first spelt; rowid keeps set order.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys(path TEXT PRIMARY KEY, parent TEXT NOT NULL, name TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, path);"
    "CREATE TABLE IF NOT EXISTS vals(key TEXT NOT NULL, fold TEXT NOT NULL, name TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold));";

LONG FromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:  // busy beyond the timeout, read-only file, I/O failure, damaged file
      return ERROR_ACCESS_DENIED;
  }
}

LONG Done(CSqliteStatement& statement) {
  const int rc = statement.Step();
  return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc);
}

// The half-open range of folded paths strictly below path: every one starts with path + '\', and ']'
// is the byte right after '\'.
std::pair<std::string, std::string> DescendantRange(const std::string& folded) {
  return {folded + '\\', folded + ']'};
}

LONG Exists(sqlite3* db, const std::string& folded, bool* exists) {
  if (folded.empty()) {
    *exists = true;
    return ERROR_SUCCESS;
  }
  CSqliteStatement find(db, "SELECT 1 FROM keys WHERE path = ?");
  const int rc = find.Bind(1, folded).Step();
  *exists = rc == SQLITE_ROW;
  return FromSqlite(rc);
}

// For calls through a handle: its key may have been deleted since it was opened.
LONG RequireKey(sqlite3* db, const std::string& folded) {
  bool exists = false;
  const LONG result = Exists(db, folded, &exists);
  if (result != ERROR_SUCCESS) return result;
  return exists ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LONG InsertKeyChain(sqlite3* db, const std::string& path) {
  std::string parent;
  for (const std::string& name : SplitKeyPath(path)) {
    const std::string folded = parent.empty() ? FoldKeyName(name) : parent + '\\' + FoldKeyName(name);
    CSqliteStatement insert(db, "INSERT OR IGNORE INTO keys(path, parent, name) VALUES(?, ?, ?)");
    const LONG result = Done(insert.Bind(1, folded).Bind(2, parent).Bind(3, name));
    if (result != ERROR_SUCCESS) return result;
    parent = folded;
  }
  return ERROR_SUCCESS;
}

bool PrepareSchema(sqlite3* db, const std::vector<std::string>& alwaysPresent) {
  CSqliteTransaction transaction(db, true);
  if (transaction.BeginResult() != SQLITE_OK) return false;
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  for (const std::string& path : alwaysPresent) {
    if (InsertKeyChain(db, path) != ERROR_SUCCESS) return false;
  }
  return transaction.Commit() == SQLITE_OK;
}

bool HasSchema(sqlite3* db) {
  CSqliteStatement find(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')");
  return find.Step() == SQLITE_ROW && find.Int(0) == 2;
}

// A connection inherited through fork() must not be used or closed by the child (SQLite's locks belong
// to the parent); it is parked here, reachable, and the child opens its own. The registry closes its
// connections before every fork, so this only catches one that a racing thread opened in between.
void Abandon(sqlite3* db) {
  static auto* parked = new std::vector<sqlite3*>();
  parked->push_back(db);
}
}  // namespace

CRegistryHive::CRegistryHive(Access access, std::function<std::string()> locate,
                             std::vector<std::string> alwaysPresent)
    : m_access(access), m_locate(std::move(locate)), m_alwaysPresent(std::move(alwaysPresent)) {}

CRegistryHive::~CRegistryHive() { Close(); }

void CRegistryHive::Close() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_db && m_owner == getpid()) sqlite3_close_v2(m_db);
  else if (m_db) Abandon(m_db);
  m_db = nullptr;
}

void CRegistryHive::Open() {
  const std::string file = m_locate();
  if (file.empty()) return;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A machine hive that this user may read but not write.
    sqlite3_close_v2(db);
    db = nullptr;
    rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close_v2(db);
      return;
    }
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_exec(db, m_access == Access::Private ? kPrivateSettings : kSharedSettings, nullptr, nullptr, nullptr);
  const bool readOnly = sqlite3_db_readonly(db, "main") == 1;
  if (readOnly ? !HasSchema(db) : !PrepareSchema(db, m_alwaysPresent)) {
    sqlite3_close_v2(db);
    return;
  }
  m_db = db;
  m_readOnly = readOnly;
  m_owner = getpid();
}

sqlite3* CRegistryHive::Connection() {
  if (m_db && m_owner != getpid()) {
    Abandon(m_db);
    m_db = nullptr;
  }
  if (!m_db) Open();
  return m_db;
}

LONG CRegistryHive::Run(bool write, const std::function<LONG(sqlite3*)>& body) {
  std::lock_guard<std::mutex> lock(m_lock);
  sqlite3* db = Connection();
  if (!db) return write ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  if (write && m_readOnly) return ERROR_ACCESS_DENIED;
  CSqliteTransaction transaction(db, write);
  if (transaction.BeginResult() != SQLITE_OK) return FromSqlite(transaction.BeginResult());
  const LONG result = body(db);
  if (result != ERROR_SUCCESS) return result;
  return FromSqlite(transaction.Commit());
}

bool CRegistryHive::IsWritable() {
  std::lock_guard<std::mutex> lock(m_lock);
  return Connection() != nullptr && !m_readOnly;
}

LONG CRegistryHive::KeyExists(const std::string& path) {
  const std::string folded = FoldKeyName(path);
  return Run(false, [&](sqlite3* db) {
    bool exists = false;
    const LONG result = Exists(db, folded, &exists);
    if (result != ERROR_SUCCESS) return result;
    return exists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LONG CRegistryHive::CreateKey(const std::string& base, const std::string& path) {
  // Most creations find the key there already (every RegSetString creates its key): a read needs no
  // write lock. An existing key implies its ancestors, base among them.
  if (KeyExists(path) == ERROR_SUCCESS) return ERROR_SUCCESS;
  const std::string foldedBase = FoldKeyName(base);
  return Run(true, [&](sqlite3* db) {
    const LONG result = RequireKey(db, foldedBase);
    return result != ERROR_SUCCESS ? result : InsertKeyChain(db, path);
  });
}

LONG CRegistryHive::QueryValue(const std::string& path, const std::string& name, DWORD* type,
                               std::vector<BYTE>* data) {
  const std::string folded = FoldKeyName(path);
  return Run(false, [&](sqlite3* db) {
    const LONG result = RequireKey(db, folded);
    if (result != ERROR_SUCCESS) return result;
    CSqliteStatement find(db, "SELECT type, data FROM vals WHERE key = ? AND fold = ?");
    const int rc = find.Bind(1, folded).Bind(2, FoldKeyName(name)).Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    *type = static_cast<DWORD>(find.Int(0));
    *data = find.Blob(1);
    return ERROR_SUCCESS;
  });
}

LONG CRegistryHive::SetValue(const std::string& path, const std::string& name, DWORD type, const BYTE* data,
                             DWORD size) {
  const std::string folded = FoldKeyName(path);
  return Run(true, [&](sqlite3* db) {
    const LONG result = RequireKey(db, folded);
    if (result != ERROR_SUCCESS) return result;
    // An update keeps the row, so the value keeps its place in enumeration and its first spelling.
    CSqliteStatement upsert(db,
                            "INSERT INTO vals(key, fold, name, type, data) VALUES(?, ?, ?, ?, ?)"
                            " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    upsert.Bind(1, folded).Bind(2, FoldKeyName(name)).Bind(3, name).Bind(4, static_cast<std::int64_t>(type));
    return Done(upsert.BindBlob(5, data, size));
  });
}

LONG CRegistryHive::DeleteValue(const std::string& path, const std::string& name) {
  const std::string folded = FoldKeyName(path);
  return Run(true, [&](sqlite3* db) {
    const LONG result = RequireKey(db, folded);
    if (result != ERROR_SUCCESS) return result;
    CSqliteStatement erase(db, "DELETE FROM vals WHERE key = ? AND fold = ?");
    const LONG erased = Done(erase.Bind(1, folded).Bind(2, FoldKeyName(name)));
    if (erased != ERROR_SUCCESS) return erased;
    return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LONG CRegistryHive::DeleteTree(const std::string& path, bool keepKey) {
  const std::string folded = FoldKeyName(path);
  // The root key itself can never go; deleting "its tree" empties the hive.
  keepKey = keepKey || folded.empty();
  return Run(true, [&](sqlite3* db) {
    bool exists = false;
    LONG result = Exists(db, folded, &exists);
    if (result != ERROR_SUCCESS) return result;
    if (!exists) return keepKey ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    const auto [low, high] = DescendantRange(folded);
    const bool whole = folded.empty();
    CSqliteStatement keys(db, whole ? "DELETE FROM keys" : "DELETE FROM keys WHERE path >= ? AND path < ?");
    CSqliteStatement vals(db, whole ? "DELETE FROM vals" : "DELETE FROM vals WHERE key >= ? AND key < ?");
    if (!whole) {
      keys.Bind(1, low).Bind(2, high);
      vals.Bind(1, low).Bind(2, high);
    }
    if ((result = Done(keys)) != ERROR_SUCCESS || (result = Done(vals)) != ERROR_SUCCESS) return result;
    CSqliteStatement ownValues(db, "DELETE FROM vals WHERE key = ?");
    if ((result = Done(ownValues.Bind(1, folded))) != ERROR_SUCCESS || keepKey) return result;
    CSqliteStatement self(db, "DELETE FROM keys WHERE path = ?");
    return Done(self.Bind(1, folded));
  });
}

LONG CRegistryHive::EnumKey(const std::string& path, DWORD index, std::string* name) {
  const std::string folded = FoldKeyName(path);
  return Run(false, [&](sqlite3* db) {
    const LONG result = RequireKey(db, folded);
    if (result != ERROR_SUCCESS) return result;
    CSqliteStatement find(db, "SELECT name FROM keys WHERE parent = ? ORDER BY path LIMIT 1 OFFSET ?");
    const int rc = find.Bind(1, folded).Bind(2, static_cast<std::int64_t>(index)).Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    *name = find.Text(0);
    return ERROR_SUCCESS;
  });
}

LONG CRegistryHive::EnumValue(const std::string& path, DWORD index, std::string* name) {
  const std::string folded = FoldKeyName(path);
  return Run(false, [&](sqlite3* db) {
    const LONG result = RequireKey(db, folded);
    if (result != ERROR_SUCCESS) return result;
    CSqliteStatement find(db, "SELECT name FROM vals WHERE key = ? ORDER BY rowid LIMIT 1 OFFSET ?");
    const int rc = find.Bind(1, folded).Bind(2, static_cast<std::int64_t>(index)).Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    *name = find.Text(0);
    return ERROR_SUCCESS;
  });
}

LONG CRegistryHive::CountValues(const std::string& path, DWORD* count) {
  const std::string folded = FoldKeyName(path);
  return Run(false, [&](sqlite3* db) {
    const LONG result = RequireKey(db, folded);
    if (result != ERROR_SUCCESS) return result;
    CSqliteStatement find(db, "SELECT count(*) FROM vals WHERE key = ?");
    const int rc = find.Bind(1, folded).Step();
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    *count = static_cast<DWORD>(find.Int(0));
    return ERROR_SUCCESS;
  });
}
