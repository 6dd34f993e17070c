/*
 * Checks that the program's folder is stored in the user's registry only for a path that has a
 * folder and ends in exactly the program's own file name.
 */
#include "ornvis/ui/CurrentPath.h"

#include <gtest/gtest.h>

#include "platform/registry/Registry.h"

namespace {

TEST(SaveCurrentPath, WritesTheFolderOnlyForTheProgramItself) {
  EXPECT_FALSE(SaveCurrentPath("/opt/ornvis/bin/ornvis_ui_test"));
  EXPECT_FALSE(SaveCurrentPath("/opt/ornvis/bin/Ornvis2"));
  EXPECT_FALSE(SaveCurrentPath("Ornvis"));
  std::string value;
  // This runs before the successful save, since it expects the value to be absent.
  EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Software\\Ornvis", "Current Path", &value), ERROR_FILE_NOT_FOUND);

  ASSERT_TRUE(SaveCurrentPath("/opt/Ornvis Studio/Ornvis"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Ornvis", &key), ERROR_SUCCESS);
  DWORD type = 0, bytes = 0;
  ASSERT_EQ(RegQueryValueEx(key, "Current Path", &type, nullptr, &bytes), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_SZ);
  // 18 characters and the NUL at two bytes each make 38.
  EXPECT_EQ(bytes, 2u * (std::string("/opt/Ornvis Studio").size() + 1)) << "the count includes the NUL";
  ASSERT_EQ(RegGetString(HKEY_CURRENT_USER, "Software\\Ornvis", "Current Path", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, "/opt/Ornvis Studio");
}

}  // namespace
