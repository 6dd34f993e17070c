// Tagshift: renames the virtual camera device and answers the settings window that asked for it. Started
// by the main program as its user (the device is the user's own); see include/RenameCommandLine.h for its command line and
// its answer.
#include "include/RenameCommandLine.h"
#include "tagshift/InvokingUser.h"
#include "tagshift/RenameTool.h"
#include "tagshift/TagshiftLog.h"

int main(int argc, char** argv) {
  // A wrong call is refused before anything is logged or sent.
  if (argc != kRenameArgumentCount + 1) return 1;
  AdoptInvokingUserEnvironment();
  const std::optional<InvokingUser> user = FindInvokingUser();
  int result = 1;
  {
    CTagshiftLog log(TagshiftLogPath(user), user);
    CRenameTool tool(log, &HasRightsOverTheDevice);
    result = tool.ChangeName(argv[1], argv[2], argv[3]);
  }
  return result;
}
