#pragma once
// A display for gui tests: a private Xvfb started for each test process and stopped (by its pid) when the
// tests end. Registered as a gtest environment by XvfbFixture.cpp.
#include <sys/types.h>

#include <string>

// The display the tests use (":N"); empty before the environment is set up or when none could be had.
std::string TestDisplay();

// Starts an Xvfb of the given screen geometry ("WxHxDepth"), which dies with this process and holds none of
// its output; *display gets ":N". Returns its pid, or 0 when no server could be had.
pid_t StartXvfbServer(const char* geometry, std::string* display);
