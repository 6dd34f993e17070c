/*
 * Fake add and remove functions with the signatures CFontInstaller takes, writing to a log that
 * the fixture installs for the length of one test.
 */
#pragma once
// A stand-in for the platform's in-memory font calls: records what was added and removed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "splitter/FontInstaller.h"

struct FontLog {
  std::vector<std::string> added;
  std::vector<FontHandle> removed;
  bool refuse = false;
  // Each handle is the address of its own heap int, so it is unique and stays valid when the
  // vector grows.
  std::vector<std::unique_ptr<int>> handles;
};
// The fakes are plain functions without a context argument, so they reach the log through this
// pointer. It is null outside a FakeFontTest, where calling them would crash.
inline FontLog* g_log = nullptr;

inline FontHandle FakeAdd(void* data, DWORD len, void*, DWORD* fonts) {
  if (g_log->refuse) return nullptr;
  g_log->added.emplace_back(static_cast<const char*>(data), len);
  g_log->handles.push_back(std::make_unique<int>(static_cast<int>(g_log->handles.size())));
  *fonts = 1;
  return g_log->handles.back().get();
}
inline BOOL FakeRemove(FontHandle h) {
  g_log->removed.push_back(h);
  return TRUE;
}

class FakeFontTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log = &m_log; }
  void TearDown() override { g_log = nullptr; }
  FontLog m_log;
};
