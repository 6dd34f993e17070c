#pragma once
// CAdLoader: the banners shown over the preview. On a thread of its own it fetches the list of banner
// pages, takes the first picture of each page and decodes it; the main window then asks for the next
// banner in turn. What the thread loads lives in a record the thread shares, so stopping the loader while a
// fetch hangs neither waits for it nor leaves the thread on a freed object.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

// The banner states; the main window moves between 2, 3 and 4 while it shows banners.
enum AdState { AdNotLoaded = 0, AdOff = 1, AdReady = 2, AdAddedAtStart = 3, AdShown = 4 };

// Each list, page and picture is one read of at most this many bytes.
inline constexpr std::size_t kAdReadMax = 51200;

// The page's address up to and including its last '/' or ':' (empty without either).
std::string AdBaseOf(const std::string& link);
// The lines of the list text, split at every CR and LF, empty ones dropped.
std::vector<std::string> SplitAdList(const std::string& text);
// The name in the first <img src="..."> of the page; false without one.
bool FindAdImageName(const std::string& page, std::string* name);
// The program's banner list address on the site (kept scrambled in the program).
std::string ProgramAdListAddress(const std::string& site);
std::string ProgramAdListAddress();

class CAdLoader {
 public:
  using LogFn = std::function<void(const std::string&)>;

  CAdLoader(LogFn log, int startIndex, std::string listUrl, long timeoutMs = 30000);
  ~CAdLoader();
  CAdLoader(const CAdLoader&) = delete;
  CAdLoader& operator=(const CAdLoader&) = delete;

  // Starts the loading on its own thread.
  void StartThread();
  // The loading itself, on the calling thread: 0 when the banners are ready, 1 otherwise.
  int LoadThread();

  // In states 0 and 1: the state, nothing else. Otherwise the banner at the rotation index (which wraps to 0
  // when it is past the end or below 0), advanced when asked. The picture stays owned by the loader:
  // width x height pixels of 3 bytes (blue, green, red), top row first.
  int GetNextAd(std::string* link, const BYTE** picture, SIZE* size, bool advance);

  int State() const;
  void SetState(int state);
  int Index() const { return m_nIndex; }
  // State 1, banners freed; a loading still running finishes unseen.
  void Stop();

 private:
  struct Shared;
  static int Load(const std::shared_ptr<Shared>& shared);
  std::shared_ptr<Shared> m_shared;
  int m_nIndex;
};
