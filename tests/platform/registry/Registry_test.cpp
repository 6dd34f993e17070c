/*
 * Checks the registry calls against real hive files in temporary folders: value types, name
 * matching, buffer sizes, deletion, listing order, file placement, handles and threads. Tests
 * write through the typed setters, or through Set when they need raw types and bytes, and read
 * back through the typed getters or Query. RegistryResetForTesting drops the connections in
 * mid-test, so reads after it show what reached the files. The fixture starts each test with empty
 * hives, so expected listings name the full contents of a key.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "RegistryFixture.h"

namespace {
// Raw bytes as stored; for text this includes the two-byte terminator.
struct StoredValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// The whole value through the two-call protocol callers use.
std::optional<StoredValue> Query(HKEY root, const std::string& path, const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path, &key) != ERROR_SUCCESS) return std::nullopt;
  StoredValue value;
  DWORD size = 0;
  // Without a buffer this gives the type and the byte count, which the second call then passes as
  // its room.
  LONG result = RegQueryValueEx(key, name, &value.type, nullptr, &size);
  if (result == ERROR_SUCCESS) {
    // For an empty value data() may be null, which makes the second call another size query; it
    // still succeeds with size 0.
    value.data.resize(size);
    result = RegQueryValueEx(key, name, &value.type, value.data.data(), &size);
  }
  RegCloseKey(key);
  // A missing key, a missing value and a failed read all end as nullopt, so a test that needs to
  // tell them apart has to call the registry itself.
  if (result != ERROR_SUCCESS) return std::nullopt;
  return value;
}

// Creates the key if needed and passes type and bytes on unchecked, so tests can offer data the
// typed setters cannot build, such as a three-byte REG_DWORD. The key stays even when the value is
// refused.
LONG Set(HKEY root, const std::string& path, const std::string& name, DWORD type, const std::vector<BYTE>& data) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyEx(root, path, &key);
  if (result != ERROR_SUCCESS) return result;
  result = RegSetValueEx(key, name, type, data.data(), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  return result;
}

bool KeyOpens(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  const LONG result = RegOpenKeyEx(root, path, &key);
  if (result == ERROR_SUCCESS) RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

const std::string kInstances = "CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance";
}  // namespace

using RegistryTest = RegistryFixture;

TEST_F(RegistryTest, ValuesOfEachTypeRoundTripAndOutliveTheConnection) {
  const std::string key = kInstances + "\\{E3EE5D96-630E-4642-9539-A3B38DC47E82}";
  // The edge cases are the unnamed default value, binary data with zero bytes inside, and a value
  // of no bytes, which must come back as present but empty rather than missing.
  const struct {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {"FriendlyName", REG_SZ, RegSzBytes(u"Orn Splitter")},
      {"", REG_SZ, RegSzBytes(u"default value")},
      {"Merit", REG_DWORD, {0x00, 0x00, 0x60, 0x00}},
      {"FilterData", REG_BINARY, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0xFF, 0x00}},
      {"Empty", REG_BINARY, {}},
  };
  for (const auto& c : cases) ASSERT_EQ(Set(HKEY_CLASSES_ROOT, key, c.name, c.type, c.data), ERROR_SUCCESS) << c.name;
  ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, key, "Text", "Камера \xF0\x9F\x8E\xA5 one"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetDword(HKEY_CLASSES_ROOT, key, "Flags", 0xDEADBEEFu), ERROR_SUCCESS);

  // The first pass reads over the connection that wrote, the second over a new one.
  for (bool reopened : {false, true}) {
    if (reopened) RegistryResetForTesting();  // everything must come back from the file
    for (const auto& c : cases) {
      const auto value = Query(HKEY_CLASSES_ROOT, key, c.name);
      ASSERT_TRUE(value.has_value()) << c.name;
      EXPECT_EQ(value->type, c.type) << c.name;
      EXPECT_EQ(value->data, c.data) << c.name;
    }
    std::string text;
    // Asked for as "text" though stored as "Text".
    EXPECT_EQ(RegGetString(HKEY_CLASSES_ROOT, key, "text", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, "Камера \xF0\x9F\x8E\xA5 one");
    // The UTF-8 text is stored as UTF-16LE. U+1F3A5 lies outside the 16-bit range and becomes the
    // pair D83C DFA5, that is the bytes 3C D8 A5 DF.
    EXPECT_EQ(Query(HKEY_CLASSES_ROOT, key, "Text")->data, RegSzBytes(u"Камера \U0001F3A5 one"));
    DWORD flags = 0;
    EXPECT_EQ(RegGetDword(HKEY_CLASSES_ROOT, key, "Flags", &flags), ERROR_SUCCESS);
    EXPECT_EQ(flags, 0xDEADBEEFu);
    // Numbers are stored with the lowest byte first.
    EXPECT_EQ(Query(HKEY_CLASSES_ROOT, key, "Flags")->data, (std::vector<BYTE>{0xEF, 0xBE, 0xAD, 0xDE}));
  }
}

TEST_F(RegistryTest, TypedReadsAndWritesRefuseMismatchedData) {
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, "Software\\Ornvis", "Name", "x"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetDword(HKEY_CURRENT_USER, "Software\\Ornvis", "Count", 3), ERROR_SUCCESS);
  // Starting values that a failed read must leave alone, checked after the two calls.
  DWORD number = 7;
  std::string text = "unchanged";
  EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, "Software\\Ornvis", "Name", &number), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Software\\Ornvis", "Count", &text), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(number, 7u);
  EXPECT_EQ(text, "unchanged");
  EXPECT_EQ(Set(HKEY_CURRENT_USER, "Software\\Ornvis", "Short", REG_DWORD, {1, 2, 3}), ERROR_INVALID_PARAMETER);
  // The key exists from the writes above, so nullopt here means that the refused value left no row
  // behind.
  EXPECT_FALSE(Query(HKEY_CURRENT_USER, "Software\\Ornvis", "Short").has_value());
}

TEST_F(RegistryTest, KeysAndValueNamesMatchWithoutRegardToCase) {
  ASSERT_EQ(RegSetString(HKEY_LOCAL_MACHINE, "Software\\Ornvis\\Filters", "FriendlyName", "first"), ERROR_SUCCESS);
  EXPECT_TRUE(KeyOpens(HKEY_LOCAL_MACHINE, "SOFTWARE\\ornvis\\fILTERS"));
  std::string text;
  EXPECT_EQ(RegGetString(HKEY_LOCAL_MACHINE, "software\\ORNVIS\\filters", "FRIENDLYNAME", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "first");

  // Another spelling reaches the same key and value; enumeration keeps the first spelling.
  ASSERT_EQ(RegSetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORNVIS\\FILTERS\\New", "friendlyname", "second"),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORNVIS\\FILTERS", "friendlyname", "second"), ERROR_SUCCESS);
  // One name in the list shows that the upper-case writes reached the first key instead of adding
  // a second one beside it.
  EXPECT_EQ(SubkeysOf(HKEY_LOCAL_MACHINE, "Software\\Ornvis"), std::vector<std::string>{"Filters"});
  EXPECT_EQ(SubkeysOf(HKEY_LOCAL_MACHINE, "Software\\Ornvis\\Filters"), std::vector<std::string>{"New"});
  EXPECT_EQ(ValuesOf(HKEY_LOCAL_MACHINE, "Software\\Ornvis\\Filters"), std::vector<std::string>{"FriendlyName"});
  EXPECT_EQ(RegGetString(HKEY_LOCAL_MACHINE, "Software\\Ornvis\\Filters", "FriendlyName", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "second");
  // Stray backslashes do not make another key.
  EXPECT_TRUE(KeyOpens(HKEY_LOCAL_MACHINE, "\\Software\\\\Ornvis\\Filters\\"));
  // "Filter" is only the beginning of an existing name; a lookup by prefix would wrongly open it.
  EXPECT_FALSE(KeyOpens(HKEY_LOCAL_MACHINE, "Software\\Ornvis\\Filter"));
}

TEST_F(RegistryTest, QueryFollowsTheMoreDataProtocol) {
  // Six letters and the terminator make 7 units of 2 bytes.
  const std::vector<BYTE> stored = RegSzBytes(u"Ornvis");  // 14 bytes
  ASSERT_EQ(Set(HKEY_CURRENT_USER, "Software\\Ornvis", "Name", REG_SZ, stored), ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Ornvis", &key), ERROR_SUCCESS);

  const struct {
    bool withBuffer;
    DWORD room;
    LONG result;
    bool filled;
  } cases[] = {
      {false, 0, ERROR_SUCCESS, false},   // size query
      {false, 3, ERROR_SUCCESS, false},   // size query with a stale size
      {true, 0, ERROR_MORE_DATA, false},  // no room at all
      {true, 13, ERROR_MORE_DATA, false}, // one byte short: the terminator does not fit
      {true, 14, ERROR_SUCCESS, true},
      {true, 520, ERROR_SUCCESS, true},
  };
  for (const auto& c : cases) {
    // The 0xCC fill is longer than the largest room, so stray writes show up.
    std::vector<BYTE> buffer(600, 0xCC);
    DWORD type = 99;
    DWORD size = c.room;
    EXPECT_EQ(RegQueryValueEx(key, "Name", &type, c.withBuffer ? buffer.data() : nullptr, &size), c.result) << c.room;
    // The full size of 14 is reported even when the call fails, so a caller can grow its buffer
    // and try again.
    EXPECT_EQ(size, stored.size()) << c.room;
    EXPECT_EQ(type, REG_SZ) << c.room;
    const bool filled = std::equal(stored.begin(), stored.end(), buffer.begin());
    EXPECT_EQ(filled, c.filled) << c.room;
    // First byte that must be untouched: 13 for a room of 13, 14 for a room of 520, and 0 without
    // a buffer. Bytes before it are not judged here, so a partial copy into a short buffer would
    // pass this check.
    const std::size_t limit = c.withBuffer ? std::min<std::size_t>(c.room, stored.size()) : 0;
    EXPECT_TRUE(std::all_of(buffer.begin() + limit, buffer.end(), [](BYTE b) { return b == 0xCC; }))
        << "written past the room given or the value's size: " << c.room;
  }
  BYTE buffer[4];
  // A buffer without a size says nothing about its room and is refused. With neither, the call
  // merely asks whether the value exists.
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, nullptr), ERROR_SUCCESS);
  DWORD size = sizeof buffer;
  EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, buffer, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  // Starts as non-null to show that a failed open sets the handle to null.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Nobody", &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
}

TEST_F(RegistryTest, DeleteTreeRemovesTheKeyAndEverythingBelowItOnly) {
  // Siblings whose names sort right around "Key\..." must survive.
  for (const char* path : {"Root\\Key\\Sub\\Deep", "Root\\Key\\Other", "Root\\Key Two", "Root\\KeyX", "Root\\Key]",
                           "Root\\Key^", "Rooted"}) {
    // The backslash is 0x5C, with "]" at 0x5D and "^" at 0x5E right after it and the space well
    // before it. A delete by too wide a range or by bare prefix would take these neighbours too.
    // Each value holds its own path, so a survivor can be told from a mixed-up row.
    ASSERT_EQ(RegSetString(HKEY_LOCAL_MACHINE, path, "v", path), ERROR_SUCCESS) << path;
  }
  ASSERT_EQ(RegSetString(HKEY_LOCAL_MACHINE, "Root\\Key", "own", "x"), ERROR_SUCCESS);
  // Held across the delete to a key below the deleted one, not to the deleted key itself.
  HKEY held = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Root\\Key\\Sub", &held), ERROR_SUCCESS);

  // Spelled differently from the stored key, so the delete has to ignore case as well.
  ASSERT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "root\\KEY"), ERROR_SUCCESS);
  for (const char* gone : {"Root\\Key", "Root\\Key\\Sub", "Root\\Key\\Sub\\Deep", "Root\\Key\\Other"}) {
    EXPECT_FALSE(KeyOpens(HKEY_LOCAL_MACHINE, gone)) << gone;
  }
  for (const char* kept : {"Root\\Key Two", "Root\\KeyX", "Root\\Key]", "Root\\Key^", "Rooted"}) {
    std::string text;
    EXPECT_EQ(RegGetString(HKEY_LOCAL_MACHINE, kept, "v", &text), ERROR_SUCCESS) << kept;
    EXPECT_EQ(text, kept);
  }
  EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "Root\\Key"), ERROR_FILE_NOT_FOUND);
  // A handle to a deleted key cannot bring it back.
  EXPECT_EQ(RegSetDword(held, "", "v", 1), ERROR_KEY_DELETED);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyEx(held, "Again", &child), ERROR_KEY_DELETED);
  // The refused create must not have remade the parents on its way.
  EXPECT_FALSE(KeyOpens(HKEY_LOCAL_MACHINE, "Root\\Key"));
  RegCloseKey(held);

  // A key made again under the same name starts empty.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Root\\Key", &held), ERROR_SUCCESS);
  EXPECT_TRUE(SubkeysOf(HKEY_LOCAL_MACHINE, "Root\\Key").empty());
  EXPECT_TRUE(ValuesOf(HKEY_LOCAL_MACHINE, "Root\\Key").empty());
  // No subkey named: the key's contents go, the key stays.
  ASSERT_EQ(RegSetString(held, "Sub", "v", "x"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(held, "", "v", "x"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(held, ""), ERROR_SUCCESS);
  EXPECT_TRUE(KeyOpens(HKEY_LOCAL_MACHINE, "Root\\Key"));
  EXPECT_TRUE(SubkeysOf(HKEY_LOCAL_MACHINE, "Root\\Key").empty());
  EXPECT_TRUE(ValuesOf(HKEY_LOCAL_MACHINE, "Root\\Key").empty());
  RegCloseKey(held);
}

TEST_F(RegistryTest, EnumerationOrderIsStable) {
  // Created out of order on purpose. Keys are listed by name without regard to case, giving alpha,
  // Beta, gamma, Zeta; a plain byte order would put the capitals first.
  for (const char* clsid : {"{Zeta}", "{alpha}", "{Beta}", "{gamma}"}) {
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, kInstances + "\\" + clsid, "CLSID", clsid), ERROR_SUCCESS);
  }
  const std::string filter = kInstances + "\\{Beta}";
  ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, filter, "FriendlyName", "Beta"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetDword(HKEY_CLASSES_ROOT, filter, "FilterData", 1), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, filter, "clsid", "{Beta}"), ERROR_SUCCESS);  // overwrite keeps place
  // A root works as an open key here, and it has no value of this name.
  ASSERT_EQ(RegDeleteValue(HKEY_CLASSES_ROOT, "x"), ERROR_FILE_NOT_FOUND);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, filter, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValue(key, "FRIENDLYNAME"), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValue(key, "FriendlyName"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  // FriendlyName was first written before FilterData. Deleted and set again, it is listed after
  // it, while CLSID keeps both its place and its first spelling through the overwrite.
  ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, filter, "FriendlyName", "Beta"), ERROR_SUCCESS);

  const std::vector<std::string> keys = {"{alpha}", "{Beta}", "{gamma}", "{Zeta}"};
  const std::vector<std::string> values = {"CLSID", "FilterData", "FriendlyName"};
  // The second pass runs after a reset, so the order must come from the file and not from memory.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(SubkeysOf(HKEY_CLASSES_ROOT, kInstances), keys);
    EXPECT_EQ(ValuesOf(HKEY_CLASSES_ROOT, filter), values);
    RegistryResetForTesting();
  }
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, kInstances, &key), ERROR_SUCCESS);
  std::string name;
  // Four keys use the indexes 0 to 3, so 4 is the first one past the end.
  EXPECT_EQ(RegEnumKeyEx(key, 4, &name), ERROR_NO_MORE_ITEMS);
  // The instances sit in subkeys and this key has no value of its own, so even index 0 is past the
  // end.
  EXPECT_EQ(RegEnumValue(key, 0, &name), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, HivesAreSeparateFilesRootedByTheEnvironment) {
  // The same path and value name in all three roots, so a shared store would show one text
  // overwriting another.
  const std::string path = "Software\\Ornvis";
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, path, "Who", "user"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(HKEY_LOCAL_MACHINE, path, "Who", "machine"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, path, "Who", "classes"), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_regular_file(m_config + "/Ornvis/registry/user.db"));
  EXPECT_TRUE(std::filesystem::is_regular_file(m_machine + "/registry/machine.db"));
  EXPECT_TRUE(std::filesystem::is_regular_file(m_machine + "/registry/classes.db"));

  // Copied first, because UseFolders overwrites both members.
  const std::string firstConfig = m_config, firstMachine = m_machine;
  UseFolders(m_root + "/config2", m_root + "/machine2");
  std::string text;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}) {
    EXPECT_EQ(RegGetString(root, path, "Who", &text), ERROR_FILE_NOT_FOUND);
  }
  // Written to the second user hive; it must not show when the first folders return.
  ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, path, "Who", "other user"), ERROR_SUCCESS);

  // Going back must find the first files as they were left, each root with its own text.
  UseFolders(firstConfig, firstMachine);
  const std::pair<HKEY, const char*> expected[] = {
      {HKEY_CURRENT_USER, "user"}, {HKEY_LOCAL_MACHINE, "machine"}, {HKEY_CLASSES_ROOT, "classes"}};
  for (const auto& [root, who] : expected) {
    EXPECT_EQ(RegGetString(root, path, "Who", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, who);
  }
}

TEST_F(RegistryTest, AHiveWithoutAHomeReadsEmptyAndRefusesWrites) {
  // A file where the machine folder should be: the machine hives cannot exist.
  std::ofstream(m_root + "/blocker") << "x";
  UseFolders(m_config, m_root + "/blocker");
  std::string text;
  // Reading reports a plain missing value; it is the write that tells the caller the hive is out
  // of reach.
  EXPECT_EQ(RegGetString(HKEY_LOCAL_MACHINE, "Software", "v", &text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegSetString(HKEY_LOCAL_MACHINE, "Software", "v", "x"), ERROR_ACCESS_DENIED);
  // The user hive is not affected, and the classes go to the user's own (see ClassesView_test.cpp).
  EXPECT_EQ(RegSetString(HKEY_CURRENT_USER, "Software", "v", "x"), ERROR_SUCCESS);
  EXPECT_EQ(RegSetString(HKEY_CLASSES_ROOT, "CLSID", "v", "x"), ERROR_SUCCESS);
  // Reading through the user root shows where the classes write landed.
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Software\\Classes\\CLSID", "v", &text), ERROR_SUCCESS);
}

TEST_F(RegistryTest, HandlesAreCheckedAndRootsNeedNoClosing) {
  // Closing a root succeeds and changes nothing, so it can be repeated, unlike the opened key
  // below.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Ornvis", &key), ERROR_SUCCESS);
  // An open handle outlives a reconnection.
  RegistryResetForTesting();
  // The empty path means the key behind the handle itself.
  EXPECT_EQ(RegSetDword(key, "", "Kept", 5), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The handle is no longer known after its first close, and the second one is reported instead of
  // ignored.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(nullptr, "Kept", nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCreateKeyEx(nullptr, "x", &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "x", nullptr), ERROR_INVALID_PARAMETER);
  DWORD kept = 0;
  EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, "Software\\Ornvis", "Kept", &kept), ERROR_SUCCESS);
  EXPECT_EQ(kept, 5u);
}

TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kValues = 50;
  std::vector<std::thread> threads;
  // Sized before the threads start, with one slot for each, so no two threads write the same
  // element and no lock is needed.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kValues; ++i) {
        const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
        // Each call goes through the root and a full path, so the threads share no key handle.
        // With i below 50, t * 1000 + i is different for each write.
        if (RegSetDword(HKEY_CURRENT_USER, "Software\\Ornvis\\Threads", name, t * 1000 + i) != ERROR_SUCCESS) {
          ++failures[t];
        }
      }
    });
  }
  // The counters may be read only after the joins.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  // 4 threads with 50 values each make 200; a lower count would mean lost writes.
  EXPECT_EQ(ValuesOf(HKEY_CURRENT_USER, "Software\\Ornvis\\Threads").size(), std::size_t{kThreads * kValues});
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kValues; ++i) {
      DWORD value = 0;
      const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
      ASSERT_EQ(RegGetDword(HKEY_CURRENT_USER, "Software\\Ornvis\\Threads", name, &value), ERROR_SUCCESS) << name;
      // The count alone would not notice a name that holds another thread's number.
      EXPECT_EQ(value, DWORD(t * 1000 + i)) << name;
    }
  }
}
