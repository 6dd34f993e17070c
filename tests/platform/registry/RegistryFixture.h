#pragma once
// Every test gets its own user and machine folders, so hives and the autostart entry start empty and
// nothing leaks between tests or into the real home.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "tests/support/RegistryNames.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

class RegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.Made());
    m_root = m_folder.Path();
    UseFolders(m_root + "/config", m_root + "/machine");
  }

  void TearDown() override { RegistryResetForTesting(); }

  // Points the hives at other folders, as a fresh login or installation would.
  void UseFolders(const std::string& config, const std::string& machine) {
    m_env.Set("XDG_CONFIG_HOME", config.c_str());
    m_env.Set("ORNVIS_ROOT", machine.c_str());
    m_config = config;
    m_machine = machine;
    RegistryResetForTesting();
  }

  std::string m_root;
  std::string m_config;
  std::string m_machine;

 private:
  CTempFolder m_folder{"ornreg"};
  CScopedEnv m_env;
};

// REG_SZ bytes as a caller builds them: UTF-16LE with the terminating zero.
inline std::vector<BYTE> RegSzBytes(const std::u16string& text) {
  std::vector<BYTE> bytes;
  for (char16_t unit : text + u'\0') {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  return bytes;
}
