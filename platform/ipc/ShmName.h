#pragma once
// Every named shared object (sections, mutexes, the virtual camera device) lives under one name rule, so
// that the program, its plug-ins in other processes and the tools of one user meet, test processes running
// side by side each have a world of their own, and two users on one machine never meet at all.
//
// Objects are memory-backed files in a folder of the user's runtime folder ($XDG_RUNTIME_DIR: a tmpfs that
// only its user can enter). The machine-wide /dev/shm is not used: any user may create a name there first,
// and whoever owns a predictable name there can deny or feed another user's readers.
#include <string>
#include <string_view>

// The name of an object: "/" + $ORNVIS_SHM_PREFIX + name. Empty when name is empty or the result would not
// be a valid file name (a '/' inside it, or longer than a file name may be).
std::string ShmObjectName(std::string_view name);

// The folder holding this user's objects: <runtime folder>/ornvis-shm, made private (0700) when missing.
// Empty when there is no runtime folder, or when what carries the name is not a private folder of ours.
std::string ShmObjectFolder();

// The file of the object of that name: ShmObjectFolder() + ShmObjectName(name). Empty when either is.
std::string ShmObjectPath(std::string_view name);
