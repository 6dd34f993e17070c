#pragma once
// Opening and removing the user's named shared objects by name (see ShmName.h for where they live).
// Every object is checked when opened: one that another user owns, that is not a plain file, or whose mode
// is not the 0600 we create with is refused with a line on stderr and never read or written. Only root or a
// mistake can put such an object into the user's private folder, and it must not be trusted either way.
#include <sys/types.h>

#include <string>
#include <string_view>

// As shm_open(3): a descriptor, or -1 with errno set (EACCES for a refused object, EINVAL for a name that
// gives no object). With O_CREAT the new object gets mode 0600 whatever the umask.
int OpenShmObject(std::string_view name, int flags);
// The same for an object's file given by its path (ShmObjectPath), for callers that publish by path.
int OpenShmObjectAt(const std::string& path, int flags);
// As shm_unlink(3): 0, or -1 with errno set (ENOENT when nothing carries the name).
int UnlinkShmObject(std::string_view name);
// Checks an open descriptor as OpenShmObject does; false (and one line on stderr per path) when refused.
bool IsShmObjectOfOurs(int fd, const char* pathForLog);
