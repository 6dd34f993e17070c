#pragma once
// The three ways a message of the library takes to its host.
#include <atomic>
#include <string>

// One log line: to the log callback while a session is started (dropped otherwise); without a log callback,
// to the message box whatever the session state.
void LogParent(const char* text);
// The abnormal end: to the abnormal-end callback, else the message box. Sets no flag itself.
void StopBroadcast(const char* text);
// Abnormal ends raised so far in this load (the broadcast sender reports an unexplained end only once).
extern std::atomic<int> g_nAbnormalEnds;
// printf-style log line, cut at 1040 bytes, routed like LogParent whatever the level.
void AvLogMy(void* context, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The platform message box (owner g_hwndParent, caption "Broadcast", warning icon). A library thread must
// never open a window, so here it is the line "Broadcast: text" on stderr.
void BroadcastMessageBox(const char* text);
// The dependency's words for one of its error codes.
std::string ErrorText(int error);
