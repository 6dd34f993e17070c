#pragma once
// The user's settings (ArchSettings) and their file, "Ornvis.arc" in the program's data folder
// (<roaming application-data folder>/Ornvis). The file is a headerless archive of the values in a fixed
// order (see CArch::Serialize and ArchiveStream.h); text is UTF-8 here and UTF-16 in the file.
#include <atomic>
#include <string>

#include "ornvis/engine/ArchiveStream.h"
#include "platform/base/WinTypes.h"

// An int that streaming threads read while the user-interface thread may write it. It is a
// std::atomic<int> that also copies by value, so that ArchSettings stays a plain copyable record.
struct AtomicInt : std::atomic<int> {
  AtomicInt(int value = 0) noexcept : std::atomic<int>(value) {}  // NOLINT: converts like an int
  AtomicInt(const AtomicInt& other) noexcept : std::atomic<int>(other.load()) {}
  AtomicInt& operator=(const AtomicInt& other) noexcept {
    store(other.load());
    return *this;
  }
  AtomicInt& operator=(int value) noexcept {
    store(value);
    return *this;
  }
};

// Index of a broadcast service in m_nEncoder and m_nRateControl.
enum ArchEncoderService {
  ArchEncoderTwitch = 0,
  ArchEncoderYouTube = 1,
  ArchEncoderFacebook = 2,
  ArchEncoderCustom = 3
};
// Block of a broadcast service in m_strService: another order than m_nEncoder's.
enum ArchServiceBlock { ArchServiceTwitch = 0, ArchServiceYouTube = 1, ArchServiceCustom = 2, ArchServiceFacebook = 3 };
// The four strings of a service block.
enum ArchServiceSlot {
  ArchSlotAudioDevice = 0,  // audio device in the webcam, desktop and image modes
  ArchSlotServerUrl = 1,
  ArchSlotStreamKey = 2,
  ArchSlotClipAudioDevice = 3,  // audio device in the video-clip mode
};

struct ArchSettings {
  int m_bAutorun = 0;  // never stored: read from the Run value "Ornvis" when CArch is built
  int m_bPiP = 0;
  int m_nSourceMode = 0;  // 0 webcam, 1 video clip, 2 desktop, 3 image
  int m_nWidth = 640;
  int m_nHeight = 480;
  AtomicInt m_nFrameRate{25};  // read by the picture-in-picture engine on connect
  AtomicInt m_nResize{0};      // interpolation code 0-4, read on streaming threads
  int m_nAdIndex = 0;
  int m_nPiPType = 0;                    // 0 webcam, 1 video clip
  int m_nEncoder[4] = {0, 0, 0, 0};      // by ArchEncoderService
  int m_nRateControl[4] = {0, 0, 0, 0};  // by ArchEncoderService
  RECT m_rcPiPFrame{0, 0, 0, 0};
  RECT m_rcPiPPreview{0, 0, 0, 0};
  std::string m_strWebcam = "No webcam";
  std::string m_strVideoClip;
  std::string m_strImage;
  std::string m_strVirtualName = "Ornvis Video Driver";
  std::string m_strLanguage = "English";  // CArch puts the user's language here
  std::string m_strPiPSource;
  std::string m_strService[4][4];  // [ArchServiceBlock][ArchServiceSlot]
};

// After every load, a value outside these bounds is put back to its default, so that a damaged file
// can never bring a division by zero, an unknown interpolation code for OpenCV or a list index past
// its list into the program:
//   m_bPiP                        0 or 1
//   m_nSourceMode                 0 to 3
//   m_nWidth, m_nHeight           1 to kMaxFrameSide each; when either is out, both go back (640 x 480)
//   m_nFrameRate                  1 to kMaxFrameRate
//   m_nResize                     0 to 4
//   m_nAdIndex                    0 or more
//   m_nPiPType                    0 or 1
//   m_nEncoder[i], m_nRateControl[i]   0 or 1 (the encoders and rate controls there are)
//   m_rcPiPFrame, m_rcPiPPreview  0 <= left <= right <= kMaxFrameSide, the same for top and bottom;
//                                 when either is out, both become empty and picture in picture goes off
// Strings are kept as they are.
inline constexpr int kMaxFrameSide = 16384;  // keeps width * height * 4 within a signed 32-bit int
inline constexpr int kMaxFrameRate = 240;

class CArch {
 public:
  // Defaults, the autorun state for the running program, the user's language, and the data folder
  // (created when missing; a failure is ignored and leaves loads and saves failing).
  CArch();
  // The same, with the program path that the autorun value is compared with (for tests).
  explicit CArch(const std::string& strModulePath);

  // Loads data folder + "/" + name; when that cannot be opened, name + ".ren" once (then the camera
  // name goes back to its default and the ".ren" file is deleted). A damaged or short file loads up to
  // its first bad value and still gives true. False for an empty name or when no file can be opened.
  bool Load(const std::string& strName);
  // Writes data folder + "/" + name whole or not at all: through a temporary file in the same folder,
  // flushed to disk and renamed over the old one. False on any error; the old file then stays as it was.
  bool Save(const std::string& strName);
  // Stores or loads every value, in file order. False at the first value that cannot be read; the
  // values before it are loaded, the later ones left as they were.
  bool Serialize(CArchive& ar);

  const std::string& GetDataFolder() const { return m_strDataFolder; }
  // What the last Load or Save could not do, as one line for the log (the file, what went wrong, and what
  // the program goes on with); empty when it did everything. A missing file is no problem: it is the
  // first start. The settings folder that could not be made is told here too until a Load or Save.
  const std::string& GetProblemText() const { return m_strProblem; }

  ArchSettings m_Settings;

 private:
  enum class LoadResult { Whole, Partial, NotThere, Unreadable };
  LoadResult LoadFrom(const std::string& path);
  std::string FolderProblem() const;
  void ResetOutOfRange();

  std::string m_strDataFolder;
  std::string m_strProblem;
};

// The running program's own file, from /proc/self/exe; empty when it cannot be read.
std::string GetModuleFilePath();
