/*
 * Works out which user an elevated run serves and lends that identity to file access. The
 * environment is adopted first, since the folder lookups that follow should find the user's
 * folders rather than root's; the user found is then passed to each scoped switch. A run without
 * root rights gets no user, and the switch then does nothing.
 */
#include "tagshift/InvokingUser.h"

#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/base/KnownFolders.h"

namespace {
// Accepts a whole decimal number only: "1000" gives 1000, while "1000x" stops at the x and gives
// nothing. The upper limit also turns away "-1", which strtoul wraps to its largest value.
std::optional<uid_t> UidFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || value > 0x7FFFFFFFul) return std::nullopt;
  return static_cast<uid_t>(value);
}

// An unusable PKEXEC_UID counts as absent, so SUDO_UID is still tried.
std::optional<uid_t> HelperNamedUid() {
  if (auto uid = UidFromEnvironment("PKEXEC_UID")) return uid;
  return UidFromEnvironment("SUDO_UID");
}

std::optional<InvokingUser> UserOfUid(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  // A uid without a passwd entry is still usable: uid 1000 then gets gid 1000.
  return InvokingUser{uid, entry != nullptr ? entry->pw_gid : static_cast<gid_t>(uid)};
}
}  // namespace

std::optional<InvokingUser> FindInvokingUser() {
  if (::geteuid() != 0) return std::nullopt;
  std::optional<InvokingUser> user;
  if (auto uid = HelperNamedUid()) {
    user = UserOfUid(*uid);
  } else {
    struct stat st {};
    const std::string folder = GetRoamingAppDataFolder(false);
    if (!folder.empty() && ::stat(folder.c_str(), &st) == 0) user = InvokingUser{st.st_uid, st.st_gid};
  }
  // Covers both sources: a helper naming uid 0 does not fall back to the folder's owner.
  if (user && user->uid == 0) return std::nullopt;
  return user;
}

void AdoptInvokingUserEnvironment() {
  if (::geteuid() != 0) return;
  const auto uid = HelperNamedUid();
  if (!uid || *uid == 0) return;
  if (const passwd* entry = ::getpwuid(*uid); entry != nullptr && entry->pw_dir != nullptr) {
    ::setenv("HOME", entry->pw_dir, 1);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') {
    ::setenv("XDG_RUNTIME_DIR", ("/run/user/" + std::to_string(*uid)).c_str(), 1);
  }
}

// setfsuid and setfsgid answer the previous identity; without the right to switch they change nothing, and
// restoring the previous identity is then harmless.
CActAsUserForFiles::CActAsUserForFiles(const std::optional<InvokingUser>& user) {
  if (!user) return;
  // The previous identity is kept for the destructor, which restores it in reverse order.
  m_previousGid = static_cast<gid_t>(::setfsgid(user->gid));
  m_previousUid = static_cast<uid_t>(::setfsuid(user->uid));
  m_switched = true;
}

CActAsUserForFiles::~CActAsUserForFiles() {
  if (!m_switched) return;
  ::setfsuid(m_previousUid);
  ::setfsgid(m_previousGid);
}
