/*
 * Keeps the program's settings in one file under the roaming data folder. The constructor finds or
 * makes that folder and fills in two values taken from the system, the autorun state and the
 * user's language. Load and Save both run through Serialize, whose chain of Exchange calls reads
 * or writes depending on the archive's direction. Loaded values then pass ResetOutOfRange, while
 * Save writes a temporary file and renames it over the old one. Failures are described in
 * m_strProblem.
 */
#include "ornvis/engine/Arch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ornvis/engine/LocaleLanguage.h"
#include "platform/base/KnownFolders.h"
#include "platform/base/Unicode.h"
#include "platform/registry/Registry.h"

namespace {
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "Ornvis";
// Room for 260 two-byte units; ReadAutorun takes any query result other than ERROR_SUCCESS as
// autorun being off.
constexpr DWORD kRunValueMaxBytes = 520;

char16_t AsciiLower(char16_t unit) { return (unit >= u'A' && unit <= u'Z') ? unit - u'A' + u'a' : unit; }

// The value "starts with the program" when its first characters are the program's path, compared
// without regard to (ASCII) case, as paths compare on the platform the value comes from.
bool StartsWithPath(const std::u16string& value, const std::u16string& path) {
  // An empty path would be a prefix of every value, and GetModuleFilePath gives one when it fails.
  if (path.empty() || value.size() < path.size()) return false;
  for (size_t i = 0; i < path.size(); ++i) {
    if (AsciiLower(value[i]) != AsciiLower(path[i])) return false;
  }
  return true;
}

bool ReadAutorun(const std::string& modulePath) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kRunKey, &key) != ERROR_SUCCESS) return false;
  BYTE data[kRunValueMaxBytes] = {};
  DWORD type = REG_NONE;
  DWORD size = sizeof data;
  const LONG result = RegQueryValueEx(key, kRunValue, &type, data, &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return false;
  std::u16string value;
  // Units are put together low byte first, so 41 00 gives 'A'. The two bounds drop an odd last
  // byte (size 5 gives two units) and stay inside the buffer; a value without a terminating zero
  // simply ends there.
  for (DWORD i = 0; i + 1 < size && i + 1 < sizeof data; i += 2) {
    const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    value += unit;
  }
  return StartsWithPath(value, Utf8ToUtf16(modulePath));
}

std::string DataFolder() {
  // Without a roaming folder there is no data folder at all, rather than one at the file-system root.
  const std::string roaming = GetRoamingAppDataFolder(true);
  return roaming.empty() ? std::string() : roaming + "/Ornvis";
}

// Each exchange stores the value, or loads it into a scratch copy that replaces the value only when it
// was read whole.
bool Exchange(CArchive& ar, int& value) {
  // Storing answers true whatever the write did; Save looks at the archive's Flush instead.
  if (ar.IsStoring()) return ar.WriteInt(value), true;
  INT loaded = 0;
  if (!ar.ReadInt(loaded)) return false;
  value = loaded;
  return true;
}

// Goes through a plain int, so it has the same form in the file as an int, and a failed read
// leaves the atomic untouched.
bool Exchange(CArchive& ar, AtomicInt& value) {
  int plain = value.load();
  if (!Exchange(ar, plain)) return false;
  value = plain;
  return true;
}

// Sixteen bytes: left, top, right, bottom, each low byte first whatever the machine's own order. A
// left of 258 (0x102) is stored as 02 01 00 00, and loading rebuilds it from the highest byte
// down.
bool Exchange(CArchive& ar, RECT& rect) {
  unsigned char raw[16];
  if (ar.IsStoring()) {
    const LONG sides[4] = {rect.left, rect.top, rect.right, rect.bottom};
    for (int i = 0; i < 4; ++i) {
      for (int b = 0; b < 4; ++b)
        raw[i * 4 + b] = static_cast<unsigned char>(static_cast<uint32_t>(sides[i]) >> (8 * b));
    }
    ar.Write(raw, sizeof raw);
    return true;
  }
  if (!ar.Read(raw, sizeof raw)) return false;
  LONG sides[4];
  for (int i = 0; i < 4; ++i) {
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = (v << 8) | raw[i * 4 + b];
    sides[i] = static_cast<LONG>(v);
  }
  rect = RECT{sides[0], sides[1], sides[2], sides[3]};
  return true;
}

// Text is UTF-8 in memory but UTF-16 in the archive.
bool Exchange(CArchive& ar, std::string& text) {
  if (ar.IsStoring()) return ar.WriteString(Utf8ToUtf16(text)), true;
  std::u16string loaded;
  if (!ar.ReadString(loaded)) return false;
  text = Utf16ToUtf8(loaded);
  return true;
}

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// The right and bottom sides are tested against left and top, so an inverted rectangle (left 100,
// right 50) fails while an empty one (left 100, right 100) passes.
bool ValidRect(const RECT& rc) {
  return InRange(rc.left, 0, kMaxFrameSide) && InRange(rc.right, rc.left, kMaxFrameSide) &&
         InRange(rc.top, 0, kMaxFrameSide) && InRange(rc.bottom, rc.top, kMaxFrameSide);
}

std::string ErrnoText(int error) { return std::strerror(error); }

template <typename T>
void ResetUnless(bool valid, T& value, const T& fallback) {
  if (!valid) value = fallback;
}
}  // namespace

std::string GetModuleFilePath() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminating zero, so the length has to come from its result.
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

CArch::CArch() : CArch(GetModuleFilePath()) {}

CArch::CArch(const std::string& strModulePath) : m_strDataFolder(DataFolder()) {
  // Serialize does not carry this value, so loading never changes it; the language set next is
  // carried and a loaded file replaces it.
  m_Settings.m_bAutorun = ReadAutorun(strModulePath) ? 1 : 0;
  m_Settings.m_strLanguage = GetUserDefaultLanguageName();
  if (m_strDataFolder.empty()) {
    m_strProblem = "Settings: there is no settings folder (neither XDG_CONFIG_HOME nor HOME names one); "
                   "the settings are neither loaded nor saved.";
  } else if (!CreateFolderTree(m_strDataFolder)) {
    m_strProblem = FolderProblem();
  }
}

// The order of these calls is the file format, so storing and loading must share it, and moving or
// inserting a field changes how existing files are read. The && chain and the ok tests in the
// loops stop at the first failed read, which leaves the later fields with the values they had.
bool CArch::Serialize(CArchive& ar) {
  ArchSettings& s = m_Settings;
  bool ok = Exchange(ar, s.m_strWebcam) && Exchange(ar, s.m_nWidth) && Exchange(ar, s.m_nHeight) &&
            Exchange(ar, s.m_nFrameRate) && Exchange(ar, s.m_nResize) && Exchange(ar, s.m_strVideoClip) &&
            Exchange(ar, s.m_nSourceMode) && Exchange(ar, s.m_nAdIndex) && Exchange(ar, s.m_strImage) &&
            Exchange(ar, s.m_strVirtualName) && Exchange(ar, s.m_strLanguage) && Exchange(ar, s.m_bPiP) &&
            Exchange(ar, s.m_nPiPType) && Exchange(ar, s.m_rcPiPFrame) && Exchange(ar, s.m_rcPiPPreview) &&
            Exchange(ar, s.m_strPiPSource);
  for (int block = 0; ok && block < 4; ++block) {
    for (int slot = 0; ok && slot < 4; ++slot) ok = Exchange(ar, s.m_strService[block][slot]);
  }
  for (int i = 0; ok && i < 4; ++i) ok = Exchange(ar, s.m_nEncoder[i]);
  for (int i = 0; ok && i < 4; ++i) ok = Exchange(ar, s.m_nRateControl[i]);
  return ok;
}

CArch::LoadResult CArch::LoadFrom(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file leaves m_strProblem alone; Load then goes on to the renamed copy.
    if (errno == ENOENT) return LoadResult::NotThere;
    m_strProblem = "Settings: " + path + " cannot be read (" + ErrnoText(errno) + "); the defaults are used.";
    return LoadResult::Unreadable;
  }
  struct stat st {};
  // A directory can be opened read-only too, so a successful open does not prove this is a file.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    m_strProblem = "Settings: " + path + " is not a file; the defaults are used.";
    return LoadResult::Unreadable;
  }
  CArchive ar(fd, CArchive::load);
  const bool whole = Serialize(ar);  // a short or damaged file loads what it can
  ::close(fd);
  if (whole) return LoadResult::Whole;
  m_strProblem = st.st_size == 0 ? "Settings: " + path + " is empty; the defaults are used."
                                 : "Settings: " + path + " did not load whole (damaged or cut short); the values "
                                   "before the damage are kept, the rest are the defaults.";
  return LoadResult::Partial;
}

std::string CArch::FolderProblem() const {
  struct stat st {};
  if (::stat(m_strDataFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::string();
  return "Settings: the folder " + m_strDataFolder + " is missing and cannot be made; the settings are neither "
         "loaded nor saved.";
}

bool CArch::Load(const std::string& strName) {
  // Returns before m_strProblem is touched, so the constructor's message about a missing folder
  // stays.
  if (strName.empty() || m_strDataFolder.empty()) return false;
  m_strProblem = FolderProblem();
  if (!m_strProblem.empty()) return false;
  const std::string path = m_strDataFolder + "/" + strName;
  LoadResult result = LoadFrom(path);
  // A partial load counts as loaded, so an empty or damaged main file does not lead to the .ren
  // file.
  bool loaded = result == LoadResult::Whole || result == LoadResult::Partial;
  if (!loaded) {
    const std::string renamed = path + ".ren";
    const std::string problem = m_strProblem;  // the main file's, unless the renamed one says more
    result = LoadFrom(renamed);
    loaded = result == LoadResult::Whole || result == LoadResult::Partial;
    if (result == LoadResult::NotThere) m_strProblem = problem;
    if (loaded) {
      // Everything but the virtual name is taken over from the renamed file, which is then deleted
      // and so serves only one load.
      m_Settings.m_strVirtualName = ArchSettings().m_strVirtualName;
      ::unlink(renamed.c_str());
    }
  }
  if (loaded) ResetOutOfRange();
  return loaded;
}

bool CArch::Save(const std::string& strName) {
  if (strName.empty() || m_strDataFolder.empty()) return false;
  m_strProblem = FolderProblem();
  if (!m_strProblem.empty()) return false;
  const std::string path = m_strDataFolder + "/" + strName;
  // The temporary file sits in the same folder because rename cannot cross file systems. mkostemp
  // replaces the X's in place, so temp holds the real name afterwards.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    m_strProblem = "Settings: cannot write in " + m_strDataFolder + " (" + ErrnoText(errno) + "); " + path +
                   " keeps what it held.";
    return false;
  }
  CArchive ar(fd, CArchive::store);
  Serialize(ar);
  // Buffered bytes must reach the descriptor before fsync, and both must succeed before the
  // rename, or the settings name could come to stand for an incomplete file.
  bool ok = ar.Flush() && ::fsync(fd) == 0;
  // Taken now because close may overwrite errno.
  int error = ok ? 0 : errno;
  // close stands on the left of && so that it runs even after a failed write.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    // Still 0 here means that close or rename failed, and errno is theirs.
    if (error == 0) error = errno;
    ::unlink(temp.c_str());
    m_strProblem = "Settings: " + path + " could not be saved (" + ErrnoText(error) + "); it keeps what it held.";
    return false;
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  const int dir = ::open(m_strDataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void CArch::ResetOutOfRange() {
  const ArchSettings defaults;
  ArchSettings& s = m_Settings;
  ResetUnless(InRange(s.m_bPiP, 0, 1), s.m_bPiP, defaults.m_bPiP);
  ResetUnless(InRange(s.m_nSourceMode, 0, 3), s.m_nSourceMode, defaults.m_nSourceMode);
  // Width and height fall back as a pair: a width of 0 with a height of 1080 resets both, so a
  // default side is never joined to a loaded one.
  if (!InRange(s.m_nWidth, 1, kMaxFrameSide) || !InRange(s.m_nHeight, 1, kMaxFrameSide)) {
    s.m_nWidth = defaults.m_nWidth;
    s.m_nHeight = defaults.m_nHeight;
  }
  if (!InRange(s.m_nFrameRate, 1, kMaxFrameRate)) s.m_nFrameRate = defaults.m_nFrameRate;
  // These are the codes of ResizeMethodTable without its end mark -1.
  if (!InRange(s.m_nResize, 0, 4)) s.m_nResize = defaults.m_nResize;
  ResetUnless(s.m_nAdIndex >= 0, s.m_nAdIndex, defaults.m_nAdIndex);
  ResetUnless(InRange(s.m_nPiPType, 0, 1), s.m_nPiPType, defaults.m_nPiPType);
  for (int i = 0; i < 4; ++i) {
    ResetUnless(InRange(s.m_nEncoder[i], 0, 1), s.m_nEncoder[i], defaults.m_nEncoder[i]);
    ResetUnless(InRange(s.m_nRateControl[i], 0, 1), s.m_nRateControl[i], defaults.m_nRateControl[i]);
  }
  // One bad rectangle resets both and also switches m_bPiP off, even if its own value was valid.
  if (!ValidRect(s.m_rcPiPFrame) || !ValidRect(s.m_rcPiPPreview)) {
    s.m_rcPiPFrame = defaults.m_rcPiPFrame;
    s.m_rcPiPPreview = defaults.m_rcPiPPreview;
    s.m_bPiP = 0;
  }
}
