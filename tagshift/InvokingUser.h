#pragma once
// The user behind a run with administrator rights. The tool is started through an elevation helper that
// hands it root's identity and a scrubbed environment, yet everything it reads and writes (the log, the
// windows to answer) belongs to the user who asked for the rename.
#include <sys/types.h>

#include <optional>

struct InvokingUser {
  uid_t uid;
  gid_t gid;
};

// The user who started an elevated run: PKEXEC_UID, else SUDO_UID, else the owner of the roaming
// application-data folder (a run as root with a user's environment). Nothing for a run that is not root,
// or when that user is root as well.
std::optional<InvokingUser> FindInvokingUser();

// After an elevation helper: HOME becomes the user's home and XDG_RUNTIME_DIR the user's runtime folder
// (unless the environment still names one), so the user's log and windows are found. Nothing happens
// unless the run was elevated by a helper that names the user.
void AdoptInvokingUserEnvironment();

// Files touched while this lives are touched as the user: created owned by the user, and refused where
// the user could not reach them. The process keeps its rights for everything else (devices, windows).
class CActAsUserForFiles {
 public:
  explicit CActAsUserForFiles(const std::optional<InvokingUser>& user);
  ~CActAsUserForFiles();
  CActAsUserForFiles(const CActAsUserForFiles&) = delete;
  CActAsUserForFiles& operator=(const CActAsUserForFiles&) = delete;

 private:
  bool m_switched = false;
  uid_t m_previousUid = 0;
  gid_t m_previousGid = 0;
};
