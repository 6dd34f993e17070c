#pragma once
// Loading modules by their Windows file names. The system asks for "Feedgate.ax", "Broadcast.dll" or
// "librtmp.dll"; here those are "Feedgate.so", "Broadcast.so" and the system's librtmp.so.1. A bare name is
// looked for in the program's own folder first, so plug-ins beside the program win over anything installed,
// then in the program's private library folder (an installed program's plug-ins), then by the system.
// Every module is loaded with RTLD_LOCAL: two plug-ins never see each other's symbols.
#include <string>

#include "platform/base/WinTypes.h"

using HMODULE = struct HINSTANCE__*;

// NULL on failure, with the last error ERROR_MOD_NOT_FOUND. Loading a loaded module again returns the same
// handle and counts a reference; each load needs its FreeLibrary before the module really goes away.
HMODULE LoadLibrary(const std::string& name);
// NULL on failure, with the last error ERROR_PROC_NOT_FOUND (ERROR_INVALID_HANDLE for a NULL module).
void* GetProcAddress(HMODULE module, const char* name);
// Drops one reference; TRUE on success.
BOOL FreeLibrary(HMODULE module);

// The calling thread's last error code, as the platform keeps it.
DWORD GetLastError();
void SetLastError(DWORD error);
// The dynamic loader's own words for this thread's last failed LoadLibrary or GetProcAddress (for logs).
std::string GetModuleErrorText();

// The folder of the running program (from /proc/self/exe), without a trailing '/'; "" if unknown.
std::string GetModuleFolder();
// The private library folder of an installed program (<prefix>/lib/ornvis beside <prefix>/bin), found from
// the program's own location; "" if unknown. It need not exist.
std::string GetPrivateLibraryFolder();
// The file of the module (program or shared object) that holds the address; "" if none does.
std::string GetModuleFileNameOfAddress(const void* address);

// The platform file name that LoadLibrary looks for: '\' becomes '/', ".ax" and ".dll" (any case) become
// ".so", and the system libraries the system asks for by their Windows names get their real names.
std::string MapModuleFileName(const std::string& name);
