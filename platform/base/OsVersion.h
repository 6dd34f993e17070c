#pragma once
// The Windows version code: the running system classified into 0 to 10, the way the installer and the
// program's start-up check decide whether the system is supported. There is no Windows version to ask on
// this platform, so the running system reports a fixed supported record (see GetRunningOsVersion).
#include "platform/base/WinTypes.h"

// The fields of the platform's extended version record that the classification reads.
struct OsVersionRecord {
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  WORD wServicePackMajor = 0;
};

bool IsWin7OrGreater(const OsVersionRecord& v);
bool IsWin8OrGreater(const OsVersionRecord& v);
bool IsWin10OrGreater(const OsVersionRecord& v);
bool IsWin10Anniversary1607OrGreater(const OsVersionRecord& v);
bool IsWin10Creators1703OrGreater(const OsVersionRecord& v);
bool IsWin10FallCreators1709OrGreater(const OsVersionRecord& v);
bool IsWin10SpringCreators1803OrGreater(const OsVersionRecord& v);
bool IsWin10Autumn1809OrGreater(const OsVersionRecord& v);

enum class OsVersionRule {
  Installer,    // the installer's classification
  MainProgram,  // the program's start-up check: 5.1 with a service pack below 3 is also code 0
};

// 0 older than XP or unreadable (major 0), 1 XP/2003, 2 Vista, 3 Windows 7, 4 Windows 8/8.1, 5 Windows 10
// before 1607, 6 1607, 7 1703, 8 1709, 9 1803, 10 1809 or later.
int ClassifyOsVersion(const OsVersionRecord& v, OsVersionRule rule);

// The record the running system reports: 10.0.17763 without a service pack (code 10), unless
// ORNVIS_OS_VERSION holds "major.minor.build[.servicepack]" (how tests start the program on an older
// version); a malformed value is ignored. Filled fresh at every call, so callers never share a record.
OsVersionRecord GetRunningOsVersion();

// The installer's code of the running system.
int GetOSVersion();
