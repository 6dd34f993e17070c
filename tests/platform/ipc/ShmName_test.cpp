/*
 * Checks how ShmObjectName joins a slash, the prefix from ORNVIS_SHM_PREFIX and the given name,
 * and that it answers with an empty string when the parts cannot form one usable name.
 */
#include "platform/ipc/ShmName.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {
// Sets the prefix for one test and puts back what was there.
class PrefixScope {
 public:
  explicit PrefixScope(const char* prefix) {
    if (const char* old = std::getenv("ORNVIS_SHM_PREFIX")) m_old = old;
    if (prefix) setenv("ORNVIS_SHM_PREFIX", prefix, 1); else unsetenv("ORNVIS_SHM_PREFIX");
  }
  ~PrefixScope() {
    if (m_old.empty()) unsetenv("ORNVIS_SHM_PREFIX"); else setenv("ORNVIS_SHM_PREFIX", m_old.c_str(), 1);
  }

 private:
  std::string m_old;
};
}  // namespace

TEST(ShmName, PrefixFromTheEnvironmentGoesBeforeEveryName) {
  {
    PrefixScope scope(nullptr);
    EXPECT_EQ(ShmObjectName("OrnFilterData"), "/OrnFilterData");
  }
  PrefixScope scope("ornt_x_");
  EXPECT_EQ(ShmObjectName("OrnFilterMutex"), "/ornt_x_OrnFilterMutex");
}

TEST(ShmName, NamesShmCannotCarryAreRefused) {
  PrefixScope scope(nullptr);
  EXPECT_EQ(ShmObjectName(""), "");
  EXPECT_EQ(ShmObjectName("a/b"), "");
  EXPECT_EQ(ShmObjectName(std::string(300, 'n')), "");
  // The slash is refused in the prefix too. This scope ends before the outer one, so the value
  // from before the test is put back last.
  PrefixScope bad("dir/");
  EXPECT_EQ(ShmObjectName("OrnFilterData"), "");
}
