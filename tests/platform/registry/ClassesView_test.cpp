// HKEY_CLASSES_ROOT as the user's classes over the machine's: a key the user has answers whole from the
// user's side, subkeys of both sides are listed once, and writes land where the user can make them.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/registry/RegistryFixture.h"

namespace {
constexpr char kServerKey[] = "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32";
constexpr char kUserClasses[] = "Software\\Classes\\";

class ClassesViewTest : public RegistryFixture {
 protected:
  // Writes straight into the user's classes, as a per-user registration leaves them.
  static void SetUserClass(const std::string& path, const std::string& name, const std::string& value) {
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, kUserClasses + path, name, value), ERROR_SUCCESS);
  }
  static std::string ClassString(const std::string& path, const std::string& name) {
    std::string value;
    const LONG result = RegGetString(HKEY_CLASSES_ROOT, path, name, &value);
    return result == ERROR_SUCCESS ? value : "error " + std::to_string(result);
  }
  static bool UserHasKey(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kUserClasses + path, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
};
}  // namespace

TEST_F(ClassesViewTest, AKeyTheUserHasAnswersWholeFromTheUsersSide) {
  ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, kServerKey, "", "/machine/Plugin.so"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, kServerKey, "ThreadingModel", "Both"), ERROR_SUCCESS);
  EXPECT_FALSE(UserHasKey(kServerKey)) << "the machine's classes are writable here: the write went there";
  EXPECT_EQ(ClassString(kServerKey, ""), "/machine/Plugin.so");

  SetUserClass(kServerKey, "", "/home/user/Plugin.so");
  EXPECT_EQ(ClassString(kServerKey, ""), "/home/user/Plugin.so");
  // No value of the machine's key shows through the user's: one registration, never a mix of two.
  EXPECT_EQ(ClassString(kServerKey, "ThreadingModel"), "error " + std::to_string(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(ValuesOf(HKEY_CLASSES_ROOT, kServerKey), std::vector<std::string>{""});

  // Taking the user's away uncovers the machine's again.
  ASSERT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}"), ERROR_SUCCESS);
  EXPECT_FALSE(UserHasKey(kServerKey));
  EXPECT_EQ(ClassString(kServerKey, ""), "/machine/Plugin.so");
}

TEST_F(ClassesViewTest, SubkeysOfBothSidesAreListedOnceInOrder) {
  for (const char* name : {"CLSID\\{A}", "CLSID\\{C}", "CLSID\\{B}"})
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, name, "", "machine"), ERROR_SUCCESS);
  SetUserClass("CLSID\\{b}", "", "user");
  SetUserClass("CLSID\\{D}", "", "user");
  EXPECT_EQ(SubkeysOf(HKEY_CLASSES_ROOT, "CLSID"), (std::vector<std::string>{"{A}", "{b}", "{C}", "{D}"}));
  EXPECT_EQ(ClassString("CLSID\\{B}", ""), "user");
}

TEST_F(ClassesViewTest, WritesGoToTheUsersClassesWhereTheMachinesCannotBeWritten) {
  // A machine folder that cannot be made (a file stands where its parent should be).
  const std::string blocker = m_root + "/blocker";
  std::ofstream(blocker) << "x";
  UseFolders(m_config, blocker + "/machine");
  ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, kServerKey, "", "/home/user/Plugin.so"), ERROR_SUCCESS);
  EXPECT_TRUE(UserHasKey(kServerKey));
  EXPECT_EQ(ClassString(kServerKey, ""), "/home/user/Plugin.so");
  EXPECT_EQ(SubkeysOf(HKEY_CLASSES_ROOT, "CLSID"), std::vector<std::string>{"{11111111-2222-3333-4444-555555555555}"});
}

TEST_F(ClassesViewTest, AnOverriddenClassesRootWritesTheUsersClassesUntilMappedBack) {
  HKEY userClasses = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Classes", &userClasses), ERROR_SUCCESS);
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, kServerKey, "", "/home/user/Plugin.so"), ERROR_SUCCESS);
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr), ERROR_SUCCESS);
  RegCloseKey(userClasses);
  EXPECT_TRUE(UserHasKey(kServerKey)) << "the machine's classes were writable, yet the user's were meant";
  EXPECT_EQ(ClassString(kServerKey, ""), "/home/user/Plugin.so");
  EXPECT_EQ(RegOverridePredefKey(reinterpret_cast<HKEY>(&userClasses), nullptr), ERROR_INVALID_HANDLE);
}
