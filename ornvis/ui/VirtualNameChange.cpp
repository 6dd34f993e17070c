/*
 * Carries a rename of the virtual camera in two halves, joined by m_strNewName.
 * RenameVirtualCamera filters the typed text, asks the user and starts the tool; OnRenameResult
 * later takes the tool's answer, and only then does the new name enter the settings. Device
 * lookup, process start and reboot go through RenameHooks, and SystemRenameHooks supplies the real
 * ones. Both halves return the text for the name field, so a refused or failed change puts the old
 * name back.
 */
#include "ornvis/ui/VirtualNameChange.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "include/RenameCommandLine.h"
#include "ornvis/engine/Arch.h"
#include "ornvis/engine/FeedState.h"
#include "ornvis/engine/MessageText.h"
#include "ornvis/engine/VirtualCameraLookup.h"
#include "ornvis/ui/DialogOwner.h"
#include "ornvis/ui/Language.h"
#include "ornvis/ui/StringTable.h"
#include "ornvis/ui/WebcamNames.h"
#include "platform/base/ModuleLoader.h"
#include "platform/ui/MessageBox.h"

extern char** environ;

namespace {

constexpr const char* kReservedName = "Ornvis Video Filter";

bool AskYesNo(const std::string& text) {
  return MessageBox(nullptr, text, "Ornvis", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Runs argv without a shell and without waiting; the child is collected by a thread of its own.
bool SpawnDetached(std::vector<std::string> argv, int* error) {
  // posix_spawnp wants a null-terminated array of writable strings. The pointers lead into argv,
  // which is therefore taken by value and left unchanged until the call is over.
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  // The error number is the return value, not errno. A name without a slash, such as "sh", is
  // looked up in PATH; a full path is used as it stands.
  const int result = posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ);
  if (result != 0) {
    *error = result;
    return false;
  }
  // Without a wait the ended child would stay a zombie for as long as the program runs. Its exit
  // status is dropped.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace

// For "  My Cam " first is 2 and last is 7, so 6 characters from index 2 are kept: "My Cam". A
// name of spaces only becomes empty.
std::string TrimBlanks(const std::string& name) {
  const auto first = name.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const auto last = name.find_last_not_of(' ');
  return name.substr(first, last - first + 1);
}

bool IsValidDeviceName(const std::string& name) {
  if (name.empty()) return false;
  // Read as unsigned, the bytes of a non-ASCII UTF-8 letter are 0x80 or more and fail the upper
  // bound; so does "{" (0x7B).
  for (unsigned char c : name) {
    if (c < 0x20 || c > 0x7A) return false;
  }
  return true;
}

int CheckDeviceNameInUse(const std::string& name, IDialogOwner& owner) {
  std::vector<std::string> names;
  int failedStep = 0;
  const HRESULT hr = EnumerateVideoInputNames(names, &failedStep);
  if (FAILED(hr)) {
    owner.ShowError(failedStep == 1 ? "CoCreateInstance(CLSID_SystemDeviceEnum) error 0x%X.\n"
                                    : "CoCreateInstance(CLSID_VideoInputDeviceCategory) error 0x%X.",
                    static_cast<int>(hr), true);
    return -1;
  }
  for (const std::string& existing : names) {
    // The comparison is exact, so a name differing only in case counts as free.
    if (existing == name) return 1;
  }
  return 0;
}

RenameHooks SystemRenameHooks(IDialogOwner& owner) {
  RenameHooks hooks;
  // The hook keeps a reference, so the owner must outlive the hooks.
  hooks.nameInUse = [&owner](const std::string& name) { return CheckDeviceNameInUse(name, owner); };
  hooks.startTool = [](const std::vector<std::string>& arguments) -> DWORD {
    // As the user, with the user's environment: the tool finds the user's device and this window.
    std::vector<std::string> argv{GetModuleFolder() + "/Tagshift"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int error = 0;
    return SpawnDetached(argv, &error) ? 0 : static_cast<DWORD>(error);
  };
  hooks.reboot = [] {
    // The machine restarts ten seconds later, so the program has time to close and save.
    int error = 0;
    // The wait takes place in the spawned shell, so this call returns without blocking the window.
    SpawnDetached({"sh", "-c", "sleep 10; systemctl reboot"}, &error);
  };
  hooks.deviceName = [] { return ReadVirtualCameraName(); };
  return hooks;
}

CVirtualNameChange::CVirtualNameChange(IDialogOwner& owner, RenameHooks hooks, std::string caption)
    : m_owner(owner), m_hooks(std::move(hooks)), m_strCaption(std::move(caption)) {}

std::string CVirtualNameChange::CurrentName() const {
  // The tool looks the device up by its current name, so that is the device's own where there is one.
  std::optional<std::string> device = m_hooks.deviceName ? m_hooks.deviceName() : std::nullopt;
  return device ? *device : m_owner.Settings()->m_strVirtualName;
}

std::string CVirtualNameChange::TakeDeviceName() {
  ArchSettings* settings = m_owner.Settings();
  settings->m_strVirtualName = CurrentName();
  return settings->m_strVirtualName;
}

std::string CVirtualNameChange::RenameVirtualCamera(const std::string& typed) {
  const std::string current = CurrentName();
  const std::string name = TrimBlanks(typed);
  // Nothing to do for these: the field just goes back to the current name, without a message.
  if (name.empty() || name == current || name == kReservedName) return current;
  if (!IsValidDeviceName(name)) {
    m_owner.ShowError(GetLangString(IDS_TEXT_ENGLISHLETTERS), 0, false);
    return current;
  }
  const int inUse = m_hooks.nameInUse(name);
  if (inUse == 1) {
    m_owner.ShowError(FormatMessageText("\"%s\" - %s", {name, GetLangString(IDS_TEXT_DRIVERNAMEEXISTS)}), 0,
                      false);
    return current;
  }
  // The listing failed and its error box has already been shown, so the change ends without a
  // second message.
  if (inUse != 0) return current;
  const std::string question = FormatMessageText("%s: %s", {name, GetLangString(IDS_TEXT_REQUIRESADMIN)});
  m_owner.Log(question);
  if (!AskYesNo(question)) return current;
  // Kept before the tool starts, because OnRenameResult has no other source for the name; a failed
  // start clears it again.
  m_strNewName = name;
  FeedState* feed = m_owner.Feed();
  if (feed != nullptr) feed->m_bRenaming = true;
  // The tool takes its arguments by position: current name, new name, window caption.
  const DWORD error = m_hooks.startTool({current, name, m_strCaption});
  if (feed != nullptr) feed->m_bRenaming = false;
  if (error != 0) {
    m_strNewName.clear();
    // A refusal by the user is a choice, not an error, so it gets no box.
    if (error != kErrorCancelled) {
      m_owner.ShowError("Cannot run Tagshift service, error= 0x%X", static_cast<int>(error), true);
    }
    return current;
  }
  return current;  // the field shows the stored name until the tool answers
}

std::string CVirtualNameChange::OnRenameResult(WPARAM wParam, LPARAM lParam, bool* rebootChosen) {
  *rebootChosen = false;
  ArchSettings* settings = m_owner.Settings();
  if (wParam != kRenameSucceeded) {
    // The cast keeps the low 32 bits: an error 0x80070005 held as a negative 64-bit lParam would
    // otherwise print with eight leading F digits. The box needs m_strNewName, so the name is
    // cleared only afterwards.
    m_owner.ShowError(FormatMessageText("Cannot change Ornvis virtual name: %s, error=0x%X",
                                        {m_strNewName, static_cast<long long>(static_cast<std::uint32_t>(lParam))}),
                      0, true);
    m_strNewName.clear();
    return settings->m_strVirtualName;
  }
  // The device already has the new name here, so it is stored whether or not the user goes on to
  // reboot.
  settings->m_strVirtualName = m_strNewName;
  const std::string text =
      FormatMessageText("%s: %s\n%s\n%s", {m_strNewName, GetLangString(IDS_TEXT_NEWVIRTUALNAME_1),
                                          GetLangString(IDS_TEXT_NEWVIRTUALNAME_2),
                                          GetLangString(IDS_TEXT_NEWVIRTUALNAME_3)});
  m_owner.Log(text);
  if (AskYesNo(text)) {
    m_owner.Log("Reboot");
    // Only saved: the streaming threads still read the settings, which the main window's close deletes.
    m_owner.SaveSettings();
    *rebootChosen = true;
    // Comes last, since the delay before the restart begins with this call and the settings must
    // be saved by then.
    m_hooks.reboot();
  } else {
    m_strNewName.clear();
  }
  return settings->m_strVirtualName;
}
