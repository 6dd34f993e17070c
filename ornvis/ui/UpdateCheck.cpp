#include "ornvis/ui/UpdateCheck.h"

#include <cstdio>

#include "ornvis/engine/MessageText.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/MakerSite.h"
#include "ornvis/ui/ProgramVersion.h"
#include "ornvis/ui/StringTable.h"
#include "platform/net/HttpGet.h"
#include "platform/ui/MessageBox.h"

namespace {

// One read of at most this many bytes, as the version file has always been read.
constexpr std::size_t kVersionBodyMax = 4096;
constexpr std::size_t kShortestVersion = 7;  // "1.2.3.4"

struct VersionNumbers {
  int part[4] = {0, 0, 0, 0};
};

VersionNumbers ParseVersion(const std::string& text) {
  VersionNumbers v;
  // "%i" as the version file has always been read: a leading 0 makes a number octal.
  std::sscanf(text.c_str(), "%i.%i.%i.%i", &v.part[0], &v.part[1], &v.part[2], &v.part[3]);
  return v;
}

bool Cancelled(const UpdateCheckContext& context) { return context.cancel && context.cancel->load(); }

}  // namespace

bool IsNewerVersion(const std::string& server, const std::string& own) {
  const VersionNumbers s = ParseVersion(server);
  const VersionNumbers o = ParseVersion(own);
  for (int i = 0; i < 3; ++i) {
    if (s.part[i] != o.part[i]) return s.part[i] > o.part[i];
  }
  return false;
}

UpdateOutcome CheckForUpdate(const UpdateCheckContext& context) {
  if (context.ownVersion.empty()) {
    context.log("Cannot get a program version");
    return UpdateOutcome::NoOwnVersion;
  }
  const HttpGetResult answer = HttpGet(context.versionUrl, kVersionBodyMax, context.timeoutMs, context.cancel.get());
  if (Cancelled(context)) return UpdateOutcome::Cancelled;
  // An error page's body is read like any other answer; only the bytes received count.
  if (answer.tooLarge) {
    // Longer than any version file: not a version, and nothing to compare.
    context.log("Wrong a program version");
    return UpdateOutcome::WrongVersion;
  }
  const std::size_t bytes = answer.body.size();
  if (bytes == 0) {
    context.log("Cannot connect to Internet for the version defining.");
    return UpdateOutcome::NoAnswer;
  }
  if (bytes < kShortestVersion) {
    context.log("Wrong a program version");
    return UpdateOutcome::WrongVersion;
  }
  // The text ends at its first NUL or with the bytes received, never past them.
  const std::string text = answer.body.substr(0, answer.body.find('\0'));
  if (text == context.ownVersion) return UpdateOutcome::SameText;
  if (!IsNewerVersion(text, context.ownVersion)) return UpdateOutcome::NotNewer;
  const bool yes = context.ask(FormatMessageText(GetLangString(IDS_TXT_NEWVERSIONSTARTED), {text}));
  // A question closed by the program's end is no answer.
  if (Cancelled(context)) return UpdateOutcome::Cancelled;
  if (!yes) return UpdateOutcome::Declined;
  context.open(context.downloadUrl);
  return UpdateOutcome::Offered;
}

UpdateCheckContext ProgramUpdateCheckContext(std::function<void(const std::string&)> log) {
  UpdateCheckContext context;
  context.versionUrl = std::string(kMakerSite) + kMakerVersionPath;
  context.downloadUrl = std::string(kMakerSite) + kMakerDownloadPath;
  context.ownVersion = GetProgramVersionText();
  context.log = std::move(log);
  context.cancel = std::make_shared<std::atomic<bool>>(false);
  // From a worker thread the box comes from the helper process, so it never waits on the UI thread; the
  // program's end closes it.
  context.ask = [cancel = context.cancel](const std::string& text) {
    return MessageBox(nullptr, text, "Ornvis", MB_YESNO | MB_ICONQUESTION, cancel.get()) == IDYES;
  };
  context.open = &ShellOpen;
  return context;
}

void CUpdateCheckThread::Start(UpdateCheckContext context) {
  if (m_thread.joinable() || m_cancel) return;
  if (!context.cancel) context.cancel = std::make_shared<std::atomic<bool>>(false);
  m_cancel = context.cancel;
  m_thread = std::thread([context = std::move(context)] { CheckForUpdate(context); });
}

void CUpdateCheckThread::Stop() {
  if (m_cancel) m_cancel->store(true);
  if (m_thread.joinable()) m_thread.join();
}
