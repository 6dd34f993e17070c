#pragma once
// The registry: hives kept in SQLite databases. HKEY_CURRENT_USER lives in the user's configuration
// folder; HKEY_LOCAL_MACHINE in the machine folder this process writes (see GetMachineFolder). As on the
// platform, HKEY_CLASSES_ROOT shows the user's own classes (HKEY_CURRENT_USER "Software\Classes") over the
// machine's, which live in the system install's machine folder (see ClassesView.h). Key paths use
// backslashes and compare without regard to case, as on the platform. Names and text are UTF-8 here;
// REG_SZ data is stored and returned as UTF-16LE code units with a terminating zero, so byte counts keep
// their platform meaning.
//
// The value "Ornvis" under HKCU "Software\Microsoft\Windows\CurrentVersion\Run" is not kept in the hive:
// it is the XDG autostart entry <config>/autostart/Ornvis.desktop, whose Exec line is the value (quoted
// as one argument when it holds a space or another character that Exec reserves). Setting it needs
// REG_SZ; the Run key always exists. Enumerating the Run key lists it after the stored values.
#include <string>

#include "platform/base/WinTypes.h"

struct HKEY__;
using HKEY = HKEY__*;

extern HKEY const HKEY_CLASSES_ROOT;
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// Error codes only the registry gives: a call through a handle whose key was deleted meanwhile, and a
// typed read (RegGetString, RegGetDword) of a value of another type.
inline constexpr LONG ERROR_KEY_DELETED = 1018;
inline constexpr LONG ERROR_UNSUPPORTED_TYPE = 1630;

// Every call returns a Win32 error code: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing key or value,
// ERROR_MORE_DATA when the buffer is too small (cbData then holds the size needed), ERROR_NO_MORE_ITEMS at
// the end of an enumeration, ERROR_INVALID_HANDLE for a bad key, ERROR_INVALID_PARAMETER for a missing
// out-pointer or data that cannot be stored, ERROR_ACCESS_DENIED when a hive cannot be written (no
// permission, or another process holds it locked past the busy timeout).
LONG RegCreateKeyEx(HKEY hKey, const std::string& subKey, HKEY* phkResult);
LONG RegOpenKeyEx(HKEY hKey, const std::string& subKey, HKEY* phkResult);
LONG RegCloseKey(HKEY hKey);
// type and data may be null; cbData in: buffer size, out: bytes stored (or needed).
LONG RegQueryValueEx(HKEY hKey, const std::string& valueName, DWORD* type, BYTE* data, DWORD* cbData);
LONG RegSetValueEx(HKEY hKey, const std::string& valueName, DWORD type, const BYTE* data, DWORD cbData);
LONG RegDeleteValue(HKEY hKey, const std::string& valueName);
// Deletes the key and everything below it.
LONG RegDeleteTree(HKEY hKey, const std::string& subKey);
// The index-th direct subkey's name (last path component), in a stable order.
LONG RegEnumKeyEx(HKEY hKey, DWORD index, std::string* name);
// The index-th value's name, in a stable order.
LONG RegEnumValue(HKEY hKey, DWORD index, std::string* name);

// Conveniences over the calls above for UTF-8 text and DWORDs.
LONG RegGetString(HKEY root, const std::string& subKey, const std::string& valueName, std::string* value);
LONG RegSetString(HKEY root, const std::string& subKey, const std::string& valueName, const std::string& value);
LONG RegGetDword(HKEY root, const std::string& subKey, const std::string& valueName, DWORD* value);
LONG RegSetDword(HKEY root, const std::string& subKey, const std::string& valueName, DWORD value);

// Maps a root key (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE) to another open key for this
// process, until it is mapped back by a NULL hNewHKey; handles opened from the root meanwhile keep the
// mapping. A per-user registration maps HKEY_CLASSES_ROOT to HKEY_CURRENT_USER "Software\Classes" around a
// plug-in's DllRegisterServer.
LONG RegOverridePredefKey(HKEY hKey, HKEY hNewHKey);

// Closes every hive connection, so the next call opens the hives that the environment names then
// (tests point XDG_CONFIG_HOME and ORNVIS_ROOT at fresh folders). Open handles stay valid.
void RegistryResetForTesting();
