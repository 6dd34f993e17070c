#pragma once
// Every named shared object (sections, mutexes) lives in /dev/shm under one name rule, so that test
// processes running side by side can each have a world of their own.
#include <string>
#include <string_view>

// The POSIX shm name of a system-wide object: "/" + $ORNVIS_SHM_PREFIX + name. Empty when name is empty or
// the result would not be a valid shm name (a '/' inside it, or longer than a file name may be).
std::string ShmObjectName(std::string_view name);
