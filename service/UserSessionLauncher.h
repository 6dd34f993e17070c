#pragma once
// Starts the main program in the user's desktop session. The launcher runs as the user's own service
// (a systemd user unit), so the program starts as that user, with the environment the user's service
// manager gives its services: the session's display, bus and runtime folder.
#include <string>

// False when nothing was started: no desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set), or
// the program could not be started. The program runs detached, in a session of its own, with its
// standard streams on /dev/null; the launcher never waits for it.
bool StartInUserSession(const std::string& path);
