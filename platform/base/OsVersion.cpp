/*
 * Sorts a version record into a code by testing thresholds from the oldest up. ClassifyOsVersion
 * settles major versions up to 5 itself and hands the rest to ClassifyFromWindows7, which stops at
 * the first IsWin...OrGreater test that fails. GetRunningOsVersion supplies the record and
 * GetOSVersion joins the two under the installer's rule.
 */
#include "platform/base/OsVersion.h"

#include <cstdlib>

namespace {

// Windows 10 builds that started each feature update.
constexpr DWORD kBuild1607 = 14393;
constexpr DWORD kBuild1703 = 15063;
constexpr DWORD kBuild1709 = 16299;
constexpr DWORD kBuild1803 = 17134;
constexpr DWORD kBuild1809 = 17763;

// A 10.x record counts as at least the given build when it is 10.0 at that build or anything the
// version numbers place above 10.0 (a later minor or any service pack).
bool IsWin10BuildOrGreater(const OsVersionRecord& v, DWORD build) {
  // Other major versions are settled without the build: 11 passes for every build, 6 for none.
  if (v.dwMajorVersion != 10) return v.dwMajorVersion > 10;
  return v.dwMinorVersion > 0 || v.wServicePackMajor > 0 || v.dwBuildNumber >= build;
}

// Expects major 6 or above, as anything lower would also give 2. 10.0.17000 passes 1709 (16299)
// but not 1803 (17134), so it gives 8.
int ClassifyFromWindows7(const OsVersionRecord& v) {
  if (!IsWin7OrGreater(v)) return 2;
  if (!IsWin8OrGreater(v)) return 3;
  if (!IsWin10OrGreater(v)) return 4;
  if (!IsWin10Anniversary1607OrGreater(v)) return 5;
  if (!IsWin10Creators1703OrGreater(v)) return 6;
  if (!IsWin10FallCreators1709OrGreater(v)) return 7;
  if (!IsWin10SpringCreators1803OrGreater(v)) return 8;
  if (!IsWin10Autumn1809OrGreater(v)) return 9;
  return 10;
}

// Reads "a.b.c" or "a.b.c.d" (decimal parts only) into parts; false for anything else.
bool ParseVersionText(const char* text, unsigned parts[4], int& count) {
  count = 0;
  const char* p = text;
  while (count < 4) {
    // strtoul alone would accept leading blanks and a sign; this check refuses them, and empty
    // parts as in "10..1".
    if (*p < '0' || *p > '9') return false;
    char* end = nullptr;
    unsigned long value = std::strtoul(p, &end, 10);
    // Without this, a 64-bit value would be cut to its low 32 bits and pass as another version.
    if (value > 0xFFFFFFFFul) return false;
    parts[count++] = static_cast<unsigned>(value);
    p = end;
    if (*p == '\0') return count >= 3;
    if (*p != '.') return false;
    ++p;
  }
  // Reached when a dot follows the fourth part.
  return false;
}

}  // namespace

bool IsWin7OrGreater(const OsVersionRecord& v) {
  return v.dwMajorVersion > 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion >= 1);
}
bool IsWin8OrGreater(const OsVersionRecord& v) {
  return v.dwMajorVersion > 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion >= 2);
}
bool IsWin10OrGreater(const OsVersionRecord& v) { return v.dwMajorVersion >= 10; }
bool IsWin10Anniversary1607OrGreater(const OsVersionRecord& v) { return IsWin10BuildOrGreater(v, kBuild1607); }
bool IsWin10Creators1703OrGreater(const OsVersionRecord& v) { return IsWin10BuildOrGreater(v, kBuild1703); }
bool IsWin10FallCreators1709OrGreater(const OsVersionRecord& v) { return IsWin10BuildOrGreater(v, kBuild1709); }
bool IsWin10SpringCreators1803OrGreater(const OsVersionRecord& v) { return IsWin10BuildOrGreater(v, kBuild1803); }
bool IsWin10Autumn1809OrGreater(const OsVersionRecord& v) { return IsWin10BuildOrGreater(v, kBuild1809); }

int ClassifyOsVersion(const OsVersionRecord& v, OsVersionRule rule) {
  if (v.dwMajorVersion < 5) return 0;
  if (v.dwMajorVersion == 5) {
    if (v.dwMinorVersion == 0) return 0;
    // 5.1 with service pack 2 gives 0 here but 1 under the installer's rule; 5.2 gives 1 under
    // both.
    if (rule == OsVersionRule::MainProgram && v.dwMinorVersion == 1 && v.wServicePackMajor < 3) return 0;
    return 1;
  }
  return ClassifyFromWindows7(v);
}

OsVersionRecord GetRunningOsVersion() {
  OsVersionRecord v;
  v.dwMajorVersion = 10;
  v.dwMinorVersion = 0;
  v.dwBuildNumber = kBuild1809;
  const char* text = std::getenv("ORNVIS_OS_VERSION");
  unsigned parts[4] = {0, 0, 0, 0};
  int count = 0;
  // The defaults are overwritten only once the whole text is accepted. With three parts, parts[3]
  // stays 0, meaning no service pack.
  if (text == nullptr || !ParseVersionText(text, parts, count) || parts[3] > 0xFFFF) return v;
  v.dwMajorVersion = parts[0];
  v.dwMinorVersion = parts[1];
  v.dwBuildNumber = parts[2];
  v.wServicePackMajor = static_cast<WORD>(parts[3]);
  return v;
}

int GetOSVersion() { return ClassifyOsVersion(GetRunningOsVersion(), OsVersionRule::Installer); }
