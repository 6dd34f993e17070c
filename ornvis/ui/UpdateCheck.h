#pragma once
// The update check: once per start, on a thread of its own, the maker's version file is fetched and
// compared with the program's own version; a newer one is offered for download. Problems go to the log
// only.
#include <functional>
#include <string>

#include "ornvis/ui/ShellOpen.h"

struct UpdateCheckContext {
  std::string versionUrl;   // the version file
  std::string downloadUrl;  // the page a "Yes" opens
  std::string ownVersion;   // "a.b.c.d"; empty when the program's version is unknown
  long timeoutMs = 30000;
  std::function<void(const std::string& text)> log;
  // The Yes/No question; true for Yes. Asked on the checking thread.
  std::function<bool(const std::string& text)> ask;
  ShellOpener open;
};

enum class UpdateOutcome { NoOwnVersion, NoAnswer, WrongVersion, SameText, NotNewer, Declined, Offered };

// True when the first three numbers of server (read as "%i.%i.%i.%i", missing ones 0) are greater than
// own's, the first differing pair deciding; the fourth numbers are not compared.
bool IsNewerVersion(const std::string& server, const std::string& own);

// The whole check; blocks for at most the time-out plus the question.
UpdateOutcome CheckForUpdate(const UpdateCheckContext& context);

// The context of the running program (the maker's site, the program's version, the log and boxes given).
UpdateCheckContext ProgramUpdateCheckContext(std::function<void(const std::string&)> log);
// Starts CheckForUpdate on a detached thread (timer 2's handling): nothing in it refers to the window,
// which may close before the check ends.
void StartUpdateCheckThread(UpdateCheckContext context);
