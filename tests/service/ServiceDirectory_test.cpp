/*
 * Runs ServiceFolderOf over a table of paths, expecting the folder with its trailing slash when
 * the last component is exactly the service's name, and an empty string for other names and for
 * paths too short.
 */
#include "service/ServiceDirectory.h"

#include <gtest/gtest.h>

namespace {
TEST(ServiceDirectory, OnlyTheLastComponentNamingTheServiceGoes) {
  struct Case {
    const char* path;
    const char* folder;
  };
  // The name has 13 characters: "/a/" brings the path to 16, which is refused, and "/ab/" to 17,
  // which is accepted.
  const Case cases[] = {
      {"/usr/bin/OrnvisService", "/usr/bin/"},
      {"/opt/OrnvisService/bin/OrnvisService", "/opt/OrnvisService/bin/"},  // a folder of the same name stays
      {"/opt/OrnvisServiceX/OrnvisService", "/opt/OrnvisServiceX/"},
      {"/usr/bin/OrnvisServices", ""},                                        // another file
      {"/usr/bin/ornvisservice", ""},                                         // names compare with case
      {"/OrnvisService", ""},                                                 // 16 characters or fewer
      {"/a/OrnvisService", ""},                                               // 16
      {"/ab/OrnvisService", "/ab/"},                                          // 17
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ServiceFolderOf(c.path), c.folder) << c.path;
}
}  // namespace
