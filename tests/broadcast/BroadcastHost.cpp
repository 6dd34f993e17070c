/*
 * Loads the streaming library by name, binds its exports to function pointers and collects what
 * its callbacks report. A test calls Load, then RegisterCallbacks, then starts a session through
 * the bound pointers and feeds it with FeedLive. The callbacks append to a HostRecord under its
 * mutex, while the test polls that record or IsFinish with a time limit. The parameter makers at
 * the end build the blocks that such a session starts from.
 */
#include "BroadcastHost.h"

#include <cstdio>
#include <filesystem>
#include <thread>

#include <dlfcn.h>

#include "SyntheticMedia.h"

namespace {
// The order is shared with kIndicatorCallbacks and SetIndicator: index N must mean the same
// indicator in all three, or calls are recorded under the wrong name.
const char* const kIndicatorSetters[6] = {
    "SetStreamDelayIndicator",        "SetOutputBitrateIndicator",         "SetNoInputVideoBufferIndicator",
    "SetNoInputAudioBufferIndicator", "SetBigCPULoadingIndicator",         "SetTooManyInputVideoFramesIndicator"};

// The host that registered last. A block the library refused never told it pParent, so its calls then
// come with NULL: they still belong to that host.
HostRecord* g_registeredRecord = nullptr;

// With a NULL parent this relies on RegisterCallbacks having run and on that host's record still
// being alive.
HostRecord* RecordOf(void* parent) { return parent != nullptr ? static_cast<HostRecord*>(parent) : g_registeredRecord; }

void OnLog(void* parent, const char* text) {
  std::lock_guard<std::mutex> lock(RecordOf(parent)->mutex);
  RecordOf(parent)->log.emplace_back(text);
}
void OnAbnormalEnd(void* parent, const char* text) {
  std::lock_guard<std::mutex> lock(RecordOf(parent)->mutex);
  RecordOf(parent)->abnormalEnds.emplace_back(text);
}
// An indicator call carries only a value, so the template argument tells which indicator it was.
// Each one gets its own function, and N picks the recorded name.
template <int N>
void OnIndicator(void* parent, int value) {
  std::lock_guard<std::mutex> lock(RecordOf(parent)->mutex);
  RecordOf(parent)->indicators.emplace_back(kIndicatorSetters[N], value);
  // Pushed under the same lock as the entry above, so index i in both vectors describes the same
  // call.
  RecordOf(parent)->indicatorThreads.push_back(std::this_thread::get_id());
}
constexpr IndicatorCallback kIndicatorCallbacks[6] = {OnIndicator<0>, OnIndicator<1>, OnIndicator<2>,
                                                     OnIndicator<3>, OnIndicator<4>, OnIndicator<5>};

// T is deduced from the slot, which gives the untyped address its signature. A missing export
// leaves the slot null, and Load checks for that.
template <typename T>
void Bind(HMODULE module, T& slot, const char* name) {
  slot = reinterpret_cast<T>(GetProcAddress(module, name));
}
}  // namespace

bool HostRecord::LogContains(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex);
  for (const std::string& line : log)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

std::string HostRecord::AllLog() {
  std::lock_guard<std::mutex> lock(mutex);
  std::string all;
  for (const std::string& line : log) all += line + "\n";
  return all;
}

// Polls every 5 ms. LogContains takes the mutex for each look only, so the library's threads can
// add lines between looks.
bool HostRecord::WaitForLog(const std::string& text, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (LogContains(text)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Returns false when the library or any one export is missing. After a missing export the module
// stays loaded until Unload or the destructor frees it.
bool CBroadcastHost::Load() {
  m_module = LoadLibrary("Broadcast.dll");
  if (m_module == nullptr) return false;
  Bind(m_module, InitParameters, "InitParameters");
  Bind(m_module, Start, "Start");
  Bind(m_module, Stop, "Stop");
  Bind(m_module, IsFinish, "IsFinish");
  Bind(m_module, WriteVideoFrame, "WriteVideoFrame");
  Bind(m_module, WriteAudioFrame, "WriteAudioFrame");
  Bind(m_module, ReadSizeOutputFile, "ReadSizeOutputFile");
  Bind(m_module, SetParentLog, "SetParentLog");
  Bind(m_module, SetAbnormalEnd, "SetAbnormalEnd");
  bool all = InitParameters && Start && Stop && IsFinish && WriteVideoFrame && WriteAudioFrame && ReadSizeOutputFile &&
             SetParentLog && SetAbnormalEnd;
  for (int i = 0; i < 6; ++i) {
    Bind(m_module, SetIndicator[i], kIndicatorSetters[i]);
    all = all && SetIndicator[i] != nullptr;
  }
  return all;
}

// Returns false if something else still holds the file in the process. The bound pointers keep
// their old addresses, so none may be called again before another successful Load.
bool CBroadcastHost::Unload() {
  if (m_module == nullptr) return !IsMapped();
  FreeLibrary(m_module);
  m_module = nullptr;
  return !IsMapped();
}

void CBroadcastHost::RegisterCallbacks() {
  g_registeredRecord = &record;
  SetParentLog(OnLog);
  SetAbnormalEnd(OnAbnormalEnd);
  // Load must have succeeded first, because the setters are called without a null check.
  for (int i = 0; i < 6; ++i) SetIndicator[i](kIndicatorCallbacks[i]);
}

bool CBroadcastHost::IsMapped() {
  const std::string path = GetModuleFolder() + "/" + MapModuleFileName("Broadcast.dll");
  void* handle = dlopen(path.c_str(), RTLD_NOLOAD | RTLD_LAZY);
  if (handle == nullptr) return false;
  // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this dlclose the check
  // itself would keep the library mapped.
  dlclose(handle);
  return true;
}

bool CBroadcastHost::WaitForFinish(std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (IsFinish()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int ThreadCount() {
  // ThreadSanitizer's runtime starts a thread of its own with the process's first thread. One thread started
  // and joined before the first count puts it there already, so that counts compare the process's own.
  static const bool runtimeThreadsStarted = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)runtimeThreadsStarted;
  int count = 0;
  // The kernel lists one directory here for each thread of the process.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Fields not set here keep the constructor's defaults, such as 25 fps. A format or path too long
// for its field is cut and still terminated.
BroadcastParameters MakeRecordParameters(void* parent, const std::string& format, const std::string& path) {
  BroadcastParameters p(parent, nullptr);
  p.nMode = MODE_RECORD;
  p.flagDisableAudio = false;
  p.iWidth = 320;
  p.iHeight = 240;
  p.nPixelFormat = PIXEL_BGR24;
  std::snprintf(p.szFormatName, sizeof p.szFormatName, "%s", format.c_str());
  std::snprintf(p.szOutputFile, sizeof p.szOutputFile, "%s", path.c_str());
  return p;
}

BroadcastParameters MakeBroadcastParameters(void* parent, const std::string& server, const std::string& key) {
  // Starts from the record block for its size, pixel format and enabled audio; the output path
  // stays empty.
  BroadcastParameters p = MakeRecordParameters(parent, "flv", "");
  p.nMode = MODE_BROADCAST;
  p.nBroadcastChannel = CHANNEL_CUSTOM;
  std::snprintf(p.szServerURL, sizeof p.szServerURL, "%s", server.c_str());
  std::snprintf(p.szStreamKey, sizeof p.szStreamKey, "%s", key.c_str());
  return p;
}

void FeedLive(CBroadcastHost& host, const BroadcastParameters& block, int seconds) {
  const int fps = block.iFPS;
  const int rate = block.iAudioSampleRate;
  // Integer division: 44100 Hz at 25 fps gives 1764 samples and a stamp step of 400000 for each
  // picture. The frame rate must not be zero.
  const int samplesPerPicture = rate / fps;
  const std::int64_t frameStamp = 10000000 / fps;  // 100 ns units
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < fps * seconds && !host.IsFinish(); ++i) {
    // Each due time is counted from the start, so a late picture does not delay the later ones.
    // Multiplying before dividing avoids drift: at 30 fps picture 30 is due at 1000 ms, not at 30
    // * 33 = 990.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(1000LL * i / fps));
    const auto pcm = MakeTone(samplesPerPicture, rate, block.iAudioChannels, std::int64_t{i} * samplesPerPicture);
    host.WriteAudioFrame(pcm.data(), static_cast<std::uint32_t>(pcm.size()), i * frameStamp);
    const auto picture = MakePictureIn(block.nPixelFormat, block.iWidth, block.iHeight, i);
    host.WriteVideoFrame(picture.data(), static_cast<std::uint32_t>(picture.size()), i * frameStamp);
  }
}
