#pragma once
// A display for gui tests: the one in DISPLAY when it answers, else a private Xvfb started for this test
// process and stopped (by its pid) when the tests end. Registered as a gtest environment by XvfbFixture.cpp.
#include <string>

// The display the tests use (":N"); empty before the environment is set up or when none could be had.
std::string TestDisplay();
