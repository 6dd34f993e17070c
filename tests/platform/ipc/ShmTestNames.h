#pragma once
// Shm names for the ipc tests: each test gets names of its own and removes them when it ends, and a test
// run by hand outside the hermetic wrapper still never touches the names the program uses.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ipc/ShmName.h"
#include "platform/ipc/ShmObject.h"

class ShmNames {
 public:
  ShmNames() {
    if (std::getenv("ORNVIS_SHM_PREFIX") == nullptr) {
      setenv("ORNVIS_SHM_PREFIX", ("ornt_manual_" + std::to_string(getpid()) + "_").c_str(), 1);
    }
  }
  ~ShmNames() {
    for (const auto& name : m_names) UnlinkShmObject(name);
  }
  // A name unique to the running test.
  std::string Make(const std::string& what) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    m_names.push_back(std::string(info->test_suite_name()) + "_" + info->name() + "_" + what);
    return m_names.back();
  }
  // Remove a fixed name (the program's own) at the end too.
  void Own(const std::string& name) { m_names.push_back(name); }

 private:
  std::vector<std::string> m_names;
};
