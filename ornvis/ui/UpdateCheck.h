#pragma once
// The update check: once per start, on a thread of its own, the maker's version file is fetched and
// compared with the program's own version; a newer one is offered for download. Problems go to the log
// only.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ornvis/ui/ShellOpen.h"

struct UpdateCheckContext {
  // Set when the program ends: the fetch and the question are broken off and nothing more is done. Null:
  // the check runs to its end.
  std::shared_ptr<std::atomic<bool>> cancel;
  std::string versionUrl;   // the version file
  std::string downloadUrl;  // the page a "Yes" opens
  std::string ownVersion;   // "a.b.c.d"; empty when the program's version is unknown
  long timeoutMs = 30000;
  std::function<void(const std::string& text)> log;
  // The Yes/No question; true for Yes. Asked on the checking thread.
  std::function<bool(const std::string& text)> ask;
  ShellOpener open;
};

enum class UpdateOutcome { NoOwnVersion, NoAnswer, WrongVersion, SameText, NotNewer, Declined, Offered, Cancelled };

// True when the first three numbers of server (read as "%i.%i.%i.%i", missing ones 0) are greater than
// own's, the first differing pair deciding; the fourth numbers are not compared.
bool IsNewerVersion(const std::string& server, const std::string& own);

// The whole check; blocks for at most the time-out plus the question.
UpdateOutcome CheckForUpdate(const UpdateCheckContext& context);

// The context of the running program (the maker's site, the program's version, the log and boxes given).
UpdateCheckContext ProgramUpdateCheckContext(std::function<void(const std::string&)> log);
// The check's own thread (timer 2's handling), owned by the main window. Stop, and the destructor, break off
// a fetch or a question under way and wait for the thread: once the window is closed nothing of the check
// runs, so it can never reach the language table or put up a box while the program ends. Used from the UI
// thread only.
class CUpdateCheckThread {
 public:
  CUpdateCheckThread() = default;
  CUpdateCheckThread(const CUpdateCheckThread&) = delete;
  CUpdateCheckThread& operator=(const CUpdateCheckThread&) = delete;
  ~CUpdateCheckThread() { Stop(); }

  // Runs CheckForUpdate once; a second start does nothing.
  void Start(UpdateCheckContext context);
  void Stop();

 private:
  std::shared_ptr<std::atomic<bool>> m_cancel;
  std::thread m_thread;
};
