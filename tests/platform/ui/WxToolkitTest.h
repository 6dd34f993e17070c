#pragma once
// A suite of tests on toolkit windows: the toolkit starts once for the suite, and every test checks that it
// did (a failure in the suite's set-up would only mark the tests skipped, and a run without a display or
// with a broken start would pass). A suite names its program and, where it needs one, sets its environment
// before the start:
//   class MySuite : public WxToolkitTest {
//    protected:
//     static void SetUpTestSuite() { StartToolkit("my_gui_test"); }
//     void SetUp() override { WxToolkitTest::SetUp(); if (HasFatalFailure()) return; ... }
//   };
#include <gtest/gtest.h>

#include "tests/platform/ui/WxTestLoop.h"
#include "tests/platform/ui/XvfbFixture.h"

class WxToolkitTest : public ::testing::Test {
 protected:
  static void StartToolkit(const char* programName) {
    s_started = !TestDisplay().empty() && StartWxTestApp(programName);
  }
  static void TearDownTestSuite() {
    if (s_started) StopWxTestApp();
    s_started = false;
  }
  void SetUp() override {
    ASSERT_FALSE(TestDisplay().empty()) << "no Xvfb";
    ASSERT_TRUE(s_started) << "the wx test application did not start";
  }

 private:
  static inline bool s_started = false;
};
