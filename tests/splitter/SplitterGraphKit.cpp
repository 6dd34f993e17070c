/*
 * Supplies splitter tests with clips, reference values and filters to connect. ClipPath has ffmpeg
 * encode a named recipe into a temporary folder, at most once per process, and the probe functions
 * ask ffprobe what such a file holds. The packet sink records what the streaming thread delivers,
 * while the test thread waits on, holds back or delays that delivery through one mutex and
 * condition variable. The file reader serves a file through IAsyncReader and can claim that only
 * part of it is available yet.
 */
#include "tests/splitter/SplitterGraphKit.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/GraphPins.h"
#include "splitter/OrnSplitterSource.h"
#include "tests/support/FfmpegEncoders.h"

namespace fs = std::filesystem;

namespace {
// Two seconds of 25 frames with a key frame every 10, so seeks have somewhere to land.
const char* const kVideo = "-f lavfi -i testsrc=size=96x64:rate=25:duration=2";
// The fixed group length and the disabled scene detection put a key frame at exactly every tenth
// frame. Without B-frames, decoding order equals display order. The leading space matters, as the
// recipes are built by plain concatenation.
const char* const kH264 = " -c:v libx264 -preset ultrafast -g 10 -keyint_min 10 -sc_threshold 0 -bf 0 -pix_fmt yuv420p";
// 0.4 s at 25 frames a second is ten frames, one key frame group. The second part of a join is
// therefore shifted by 0.4 s.
const char* const kSmall = "-f lavfi -i testsrc=size=64x64:rate=25:duration=0.4";
const char* const kLarge = "-f lavfi -i testsrc=size=128x96:rate=25:duration=0.4";
const char* const kHevc = " -c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=10";
const char* const kToneA = " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2";
const char* const kToneB = " -f lavfi -i sine=frequency=880:sample_rate=44100:duration=2";

// Each entry is the part of the ffmpeg command between the general options and the output path,
// with {dir} standing for the clip folder. Inputs come before the output options that refer to
// them. The extension of the name selects the container, so renaming a clip can change its format.
std::map<std::string, std::string> Recipes() {
  return {
      // Video, English and German audio, English SubRip subtitles.
      {"multi.mkv", std::string(kVideo) + kToneA + kToneB + " -i {dir}/sub.srt -map 0 -map 1 -map 2 -map 3" + kH264 +
                        " -c:a:0 aac -c:a:1 libmp3lame -c:s srt -metadata:s:a:0 language=eng"
                        " -metadata:s:a:1 language=ger -metadata:s:s:0 language=eng -disposition:s:0 default"},
      {"clip.mp4", std::string(kVideo) + kToneA + kH264 + " -c:a aac"},
      {"clip.mkv", std::string(kVideo) + kToneA + kH264 + " -c:a aac"},
      // H.264 in start codes, with access-unit delimiters.
      {"clip.ts", std::string(kVideo) + kToneA + kH264 + " -c:a aac"},
      {"clip.avi", std::string(kVideo) + kToneA + " -c:v mpeg4 -g 10 -c:a libmp3lame"},
      // Two videos, three audio tracks in three languages (the French one marked default), English subtitles
      // and forced German ones; no default marks but those given.
      {"langs.mkv", std::string(kVideo) + " -f lavfi -i testsrc=size=160x120:rate=25:duration=2" + kToneA +
                        " -f lavfi -i sine=frequency=660:sample_rate=48000:duration=2" + kToneB +
                        " -i {dir}/sub.srt -i {dir}/sub.srt -map 0 -map 1 -map 2 -map 3 -map 4 -map 5 -map 6" + kH264 +
                        " -c:a:0 aac -c:a:1 ac3 -ac:a:1 6 -c:a:2 libmp3lame -c:s srt -default_mode passthrough"
                        " -metadata:s:a:0 language=eng -metadata:s:a:1 language=ger -metadata:s:a:2 language=fre"
                        " -metadata:s:s:0 language=eng -metadata:s:s:1 language=ger"
                        " -disposition:v:0 0 -disposition:v:1 0 -disposition:a:0 0 -disposition:a:1 0"
                        " -disposition:a:2 default -disposition:s:0 0 -disposition:s:1 forced"},
      {"audio.wav", "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -c:a pcm_s16le"},
      // Three chapters over the two seconds: 0 to 0.5 s, 0.5 to 1.2 s, 1.2 to 2 s.
      {"chapters.mkv", std::string(kVideo) + " -f ffmetadata -i {dir}/chapters.meta -map 0 -map_chapters 1" + kH264},
      // Two recordings at different picture sizes, the second timed on from the first: joined byte for byte
      // they make one transport stream whose parameter sets change at the join.
      {"small.ts", "-f lavfi -i testsrc=size=64x64:rate=25:duration=0.4" + std::string(kH264)},
      {"large.ts", "-f lavfi -i testsrc=size=128x96:rate=25:duration=0.4" + std::string(kH264) + " -output_ts_offset 0.4"},
      // The same joins in other codecs and containers, and a second part whose samples are not square.
      {"small_hevc.ts", std::string(kSmall) + kHevc},
      {"large_hevc.ts", std::string(kLarge) + kHevc + " -output_ts_offset 0.4"},
      {"small_mpeg2.ts", std::string(kSmall) + " -c:v mpeg2video -g 10"},
      {"large_mpeg2.ts", std::string(kLarge) + " -c:v mpeg2video -g 10 -output_ts_offset 0.4"},
      {"large_sar.ts", std::string(kLarge) + " -vf setsar=4/3" + kH264 + " -output_ts_offset 0.4"},
      {"small.flv", std::string(kSmall) + kH264},
      {"large.flv", std::string(kLarge) + kH264},
      // Sound that changes its rate and channels at the join.
      {"tone48.ts", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.4 -ac 2 -c:a aac"},
      {"tone44.ts", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.4 -ac 1 -c:a aac -output_ts_offset 0.4"},
      // A transport stream whose only stream is one the splitter cannot offer (PCM is carried as private data).
      {"nostream.ts", std::string(kToneA) + " -c:a pcm_s16le"},
  };
}

// Owns the temporary folder and remembers what was made in it. The text inputs are written at
// once, because recipes refer to them through {dir}.
struct ClipFolder {
  ClipFolder() {
    std::string pattern = (fs::temp_directory_path() / "ornsplitclip.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string. If it fails, dir
    // stays empty and ClipPath returns an empty path for every clip.
    if (mkdtemp(pattern.data()) != nullptr) dir = pattern;
    std::ofstream(dir / "sub.srt") << "1\n00:00:00,200 --> 00:00:00,800\nHello\n\n2\n00:00:01,000 --> "
                                      "00:00:01,500\nWorld\n\n";
    std::ofstream(dir / "chapters.meta") << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\n"
                                            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1200\n"
                                            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1200\nEND=2000\n";
  }
  ~ClipFolder() {
    // The overload with an error code does not throw on a failed removal, which would end the
    // process if it left a destructor.
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  fs::path dir;
  // Maps a clip name to its path, or to an empty string when encoding failed, so a failure is not
  // tried again.
  std::map<std::string, std::string> made;
  // Guards made, and is held while ffmpeg runs.
  std::mutex mutex;
};

// Created on first use and destroyed at normal process exit, which removes the clips.
ClipFolder& Folder() {
  static ClipFolder folder;
  return folder;
}

// Returns what the command printed to standard output. The exit status is dropped, so a command
// that fails silently looks like one with nothing to say.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof(buf), pipe)) > 0;) out.append(buf, n);
  pclose(pipe);
  return out;
}
}  // namespace

std::string ClipPath(const std::string& name) {
  ClipFolder& folder = Folder();
  // Held until the clip is finished, so two threads asking for the same name cannot encode into
  // one file at the same time.
  std::lock_guard guard(folder.mutex);
  if (auto it = folder.made.find(name); it != folder.made.end()) return it->second;
  const auto recipes = Recipes();
  auto recipe = recipes.find(name);
  // An unknown name is not remembered; it just gives an empty path each time.
  if (recipe == recipes.end() || folder.dir.empty()) return "";
  std::string args = recipe->second;
  // The loop is needed because a recipe may name the folder more than once, as langs.mkv does. 5
  // is the length of "{dir}".
  for (std::size_t at; (at = args.find("{dir}")) != std::string::npos;) args.replace(at, 5, folder.dir.string());
  const fs::path out = folder.dir / name;
  const std::string command = "ffmpeg -nostdin -v error -y " + args + " '" + out.string() + "' 2>/dev/null";
  // A zero exit status is not taken as enough; the file has to be there as well.
  const bool ok = std::system(command.c_str()) == 0 && fs::exists(out);
  return folder.made[name] = ok ? out.string() : "";
}

// Works from the recipe text alone, with {dir} left in place, and encodes nothing. An unknown name
// gives an empty string.
std::string ClipMissingEncoder(const std::string& name) {
  const auto recipes = Recipes();
  const auto recipe = recipes.find(name);
  return recipe == recipes.end() ? std::string() : MissingFfmpegEncoder(recipe->second);
}

// stream is an ffprobe stream selector such as v:0. Each packet comes back as one line of
// comma-separated fields, and a failed probe gives an empty list.
std::vector<ProbedPacket> ProbePackets(const std::string& path, const std::string& stream) {
  std::vector<ProbedPacket> packets;
  std::istringstream lines(RunCommand("ffprobe -v error -select_streams " + stream +
                                      " -show_entries packet=pts_time,flags,size -of csv=p=0 '" + path + "'"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string pts, size, flags;
    // ffprobe prints the fields in its own order, not in the order they were asked for: the size
    // comes before the flags.
    std::getline(fields, pts, ',');
    std::getline(fields, size, ',');
    std::getline(fields, flags, ',');
    ProbedPacket p;
    // ffprobe writes N/A for a packet without a timestamp. Such a packet gets pts 0, so hasPts has
    // to be looked at first.
    p.hasPts = !pts.empty() && pts != "N/A";
    p.pts = p.hasPts ? std::stod(pts) : 0;
    p.size = size.empty() ? 0 : std::stoi(size);
    // The flags are a short string in which K marks a key frame.
    p.key = flags.find('K') != std::string::npos;
    packets.push_back(p);
  }
  return packets;
}

double ProbeStartTime(const std::string& path) {
  const std::string out =
      RunCommand("ffprobe -v error -show_entries format=start_time -of csv=p=0 '" + path + "'");
  // stod throws on empty output and on N/A, so a file that cannot be probed reports the same 0 as
  // one that starts at 0.
  try {
    return std::stod(out);
  } catch (...) {
    return 0;
  }
}

namespace {
// Turns a newly created object into an owning reference. The object has no reference yet, so on
// failure it is deleted directly; deleting null does nothing. On success the query adds the first
// reference, which Adopt takes over without adding another.
CGraphRef<IBaseFilter> FilterOf(CUnknown* object, HRESULT hr) {
  if (object == nullptr || FAILED(hr)) {
    delete object;
    return {};
  }
  IBaseFilter* filter = nullptr;
  object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  return CGraphRef<IBaseFilter>::Adopt(filter);
}
}  // namespace

CGraphRef<IBaseFilter> NewSplitterSource() {
  HRESULT hr = S_OK;
  CUnknown* object = COrnSplitterSource::CreateInstance(nullptr, &hr);
  return FilterOf(object, hr);
}

CGraphRef<IBaseFilter> NewSplitter() {
  HRESULT hr = S_OK;
  CUnknown* object = COrnSplitter::CreateInstance(nullptr, &hr);
  return FilterOf(object, hr);
}

// FindPin returns the pin with a reference already added, so it is adopted. A name that is not
// found gives an empty reference.
CGraphRef<IPin> PinByName(IBaseFilter* filter, const char16_t* name) {
  IPin* pin = nullptr;
  return filter->FindPin(name, &pin) == S_OK ? CGraphRef<IPin>::Adopt(pin) : CGraphRef<IPin>();
}

std::vector<std::u16string> PinNames(IBaseFilter* filter) {
  std::vector<std::u16string> names;
  for (auto& pin : FilterPins(filter)) {
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    // QueryPinInfo adds a reference to the filter it reports; without this release, the filter
    // would never be destroyed.
    if (info.pFilter) info.pFilter->Release();
    names.emplace_back(info.achName);
  }
  return names;
}

// ---- Packet sink

CPacketSinkPin::CPacketSinkPin(CPacketSink* pSink, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin("Packet sink input", pSink, pLock, phr, u"In"), m_pSink(pSink) {}

// For a sink that wants its own allocator, one that answers to IID_IOrnDynamicAllocator is turned
// down, so the connection has to settle on another. The query is only a test, hence the immediate
// release.
HRESULT CPacketSinkPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  IUnknown* dynamic = nullptr;
  if (m_pSink->OwnAllocator() &&
      SUCCEEDED(pAllocator->QueryInterface(IID_IOrnDynamicAllocator, reinterpret_cast<void**>(&dynamic)))) {
    dynamic->Release();
    return E_FAIL;
  }
  return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

// The delay comes before the base class check, so a flush or stop that begins during the sleep is
// still noticed. The base class also fills in the sample properties that Record reads, so Record
// must not run ahead of it.
HRESULT CPacketSinkPin::Receive(IMediaSample* pSample) {
  m_pSink->WaitOutDelay();
  const HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  return m_pSink->Record(pSample);
}

// The end is only counted by the sink and not passed to the base class.
HRESULT CPacketSinkPin::EndOfStream() {
  m_pSink->OnEndOfStream();
  return S_OK;
}

// The pin refuses new samples first; then OnFlush wakes a Record call that is being held.
HRESULT CPacketSinkPin::BeginFlush() {
  const HRESULT hr = CBaseInputPin::BeginFlush();
  m_pSink->OnFlush(true);
  return hr;
}

// The reverse order of BeginFlush: the sink leaves its flushing state before the pin accepts
// samples again, so the first sample after a seek is not dropped by Record.
HRESULT CPacketSinkPin::EndFlush() {
  m_pSink->OnFlush(false);
  return CBaseInputPin::EndFlush();
}

CPacketSink::CPacketSink(bool ownAllocator)
    : CBaseFilter("Packet sink", nullptr, &m_csFilter, CLSID_TestPacketSink),
      m_pin(this, &m_csFilter, nullptr),
      m_bOwnAllocator(ownAllocator) {}

CGraphRef<CPacketSink> CPacketSink::Create(bool ownAllocator) {
  return CGraphRef<CPacketSink>::Share(new CPacketSink(ownAllocator));
}

// The streaming thread may be held inside Record. It is told to leave before the base class stops
// the pins, and m_mutex is released before that call so that the two locks do not nest.
HRESULT CPacketSink::Stop() {
  {
    std::lock_guard guard(m_mutex);
    m_bStopped = true;
    m_cv.notify_all();
  }
  return CBaseFilter::Stop();
}

// Runs on the delivering thread. It notes the sample, then keeps that thread here for as long as
// delivery is held, which is how a test creates back pressure.
HRESULT CPacketSink::Record(IMediaSample* pSample) {
  const AM_SAMPLE2_PROPERTIES& props = *m_pin.SampleProps();
  SinkSample s;
  // The start and stop times mean something only when this flag is set.
  s.hasTime = (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
  s.start = props.tStart;
  s.stop = props.tStop;
  s.sync = pSample->IsSyncPoint() == S_OK;
  s.discontinuity = pSample->IsDiscontinuity() == S_OK;
  s.length = props.lActual;
  AM_MEDIA_TYPE* mt = nullptr;
  std::unique_lock lock(m_mutex);
  // As a renderer does: a sample that arrives while the stream flushes is dropped, not taken for one that
  // follows the seek.
  if (m_bFlushing) return S_FALSE;
  // A new sample means the graph runs again. Left set after an earlier Stop, the mark would end
  // every later hold at once.
  m_bStopped = false;
  // The number of flushes so far: 0 before the first seek, 1 after it. It tells a test on which
  // side of a seek a sample arrived.
  s.flushesBefore = m_flushes;
  // S_OK means that a type is attached to this sample. The caller owns the returned type, so it is
  // copied into the list and then deleted.
  if (pSample->GetMediaType(&mt) == S_OK && mt != nullptr) {
    s.typeChange = true;
    m_typeChanges.emplace_back(*mt);
    DeleteMediaType(mt);
  }
  // Stored before the wait, so WaitForSamples already counts a sample that is being held.
  m_samples.push_back(s);
  m_bBlocked = m_bHold;
  m_cv.notify_all();
  // Waiting gives up the mutex, so the test thread can look at the samples or lift the hold
  // meanwhile. A flush or a stop also ends the wait, and without a hold it returns at once.
  m_cv.wait(lock, [this] { return !m_bHold || m_bFlushing || m_bStopped; });
  m_bBlocked = false;
  return S_OK;
}

// An end that arrives during a flush belongs to the data being thrown away and is not counted.
void CPacketSink::OnEndOfStream() {
  std::lock_guard guard(m_mutex);
  if (m_bFlushing) return;
  ++m_endOfStreams;
  m_cv.notify_all();
}

void CPacketSink::OnFlush(bool begin) {
  std::lock_guard guard(m_mutex);
  m_bFlushing = begin;
  if (begin) {
    // Counted at the start of a flush, so every sample recorded afterwards carries the new number.
    ++m_flushes;
    // As a renderer does: a flush cancels the end the stream had reached, so a wait for the end after a
    // seek waits for the end of what the seek delivers, not for one that arrived just before it.
    m_endOfStreams = 0;
  }
  m_cv.notify_all();
}

// Returns a copy made under the lock, which a test can walk through while more samples arrive.
std::vector<SinkSample> CPacketSink::Samples() {
  std::lock_guard guard(m_mutex);
  return m_samples;
}

std::vector<CMediaType> CPacketSink::TypeChanges() {
  std::lock_guard guard(m_mutex);
  return m_typeChanges;
}

int CPacketSink::EndOfStreams() {
  std::lock_guard guard(m_mutex);
  return m_endOfStreams;
}

// Leaves the type changes and the flush count alone, so flushesBefore keeps counting across a
// Clear.
void CPacketSink::Clear() {
  std::lock_guard guard(m_mutex);
  m_samples.clear();
  m_endOfStreams = 0;
}

// Returns true at once if the count has already been reached, and false when the time runs out.
// Ends are counted since the last Clear or flush.
bool CPacketSink::WaitForEndOfStreams(int count, DWORD ms) {
  std::unique_lock lock(m_mutex);
  return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_endOfStreams >= count; });
}

// Unlike ends of stream, samples survive a flush, so those from before a seek count towards the
// total.
bool CPacketSink::WaitForSamples(std::size_t count, DWORD ms) {
  std::unique_lock lock(m_mutex);
  return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_samples.size() >= count; });
}

// Turning the hold on catches the next sample to arrive; turning it off wakes the one being held.
void CPacketSink::HoldDelivery(bool hold) {
  std::lock_guard guard(m_mutex);
  m_bHold = hold;
  m_cv.notify_all();
}

// Applies to one Receive call only, as WaitOutDelay resets the value when it takes it.
void CPacketSink::DelayNextReceive(DWORD ms) {
  std::lock_guard guard(m_mutex);
  m_nextReceiveDelayMs = ms;
}

// The delay is taken and cleared in one step under the lock. The sleep itself happens outside it,
// so flushes and the test's own calls can go on.
void CPacketSink::WaitOutDelay() {
  DWORD ms = 0;
  {
    std::lock_guard guard(m_mutex);
    ms = std::exchange(m_nextReceiveDelayMs, 0);
  }
  if (ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// True once Record holds a sample back, so a test can seek or stop knowing that the streaming
// thread is stuck in delivery.
bool CPacketSink::WaitUntilBlocked(DWORD ms) {
  std::unique_lock lock(m_mutex);
  return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_bBlocked; });
}

// ---- File reader

namespace {
const CLSID CLSID_TestFileReader = MakeGuid("6F1D0C20-0000-4000-8000-000000000019");

class CFileReader;
// An output pin that is read by position through IAsyncReader instead of pushing samples. It owns
// the file descriptor and closes it when destroyed.
class CFileReaderPin : public CBasePin, public IAsyncReader {
 public:
  CFileReaderPin(CFileReader* filter, CCritSec* lock, int fd, long long total, long long available);
  ~CFileReaderPin() override { close(m_fd); }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The base pin does not know this interface, so it is answered here and everything else is
    // passed on.
    if (riid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT CheckMediaType(const CMediaType* pmt) override {
    return *pmt->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Offers one type, a byte stream without a subtype, so the connecting filter has to recognise
  // the format from the content.
  HRESULT GetMediaType(int i, CMediaType* pmt) override {
    if (i < 0) return E_INVALIDARG;
    if (i > 0) return VFW_S_NO_MORE_ITEMS;
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Stream);
    return S_OK;
  }
  // Reads finish within SyncRead, so a flush has no queued requests to cancel.
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }

  // The calls that go through allocators and samples are turned down, which leaves SyncRead as the
  // only way to read.
  HRESULT RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
  HRESULT Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  HRESULT SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  HRESULT SyncRead(LONGLONG pos, LONG len, BYTE* buf) override {
    if (pos < 0 || len < 0) return E_INVALIDARG;
    // Clips the read to the available part: with 1000 bytes available, 200 bytes from position 900
    // become 100, and a position beyond the end becomes 0.
    const long long want = std::min<long long>(len, std::max<long long>(0, m_available - pos));
    // pread takes its own offset and leaves the file position alone, so reads from several threads
    // do not disturb one another.
    const ssize_t n = want > 0 ? pread(m_fd, buf, static_cast<std::size_t>(want), pos) : 0;
    if (n < 0) return E_FAIL;
    // S_FALSE tells the caller that fewer bytes arrived than it asked for, also when none did.
    return n == len ? S_OK : S_FALSE;
  }
  // An available length below the total makes the file look like one that is still arriving.
  HRESULT Length(LONGLONG* total, LONGLONG* available) override {
    *total = m_total;
    *available = m_available;
    return S_OK;
  }

 private:
  int m_fd;
  long long m_total, m_available;
};

class CFileReader : public CBaseFilter {
 public:
  CFileReader(int fd, long long total, long long available)
      : CBaseFilter("Test file reader", nullptr, &m_cs, CLSID_TestFileReader),
        m_pin(this, &m_cs, fd, total, available) {}
  DECLARE_IUNKNOWN
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

 private:
  // Declared before the pin, so the lock exists when the pin's constructor receives it and
  // outlives the pin on destruction.
  CCritSec m_cs;
  CFileReaderPin m_pin;
};

// Defined down here because passing filter to CBasePin needs the complete CFileReader, to convert
// it to its base class.
CFileReaderPin::CFileReaderPin(CFileReader* filter, CCritSec* lock, int fd, long long total, long long available)
    : CBasePin("Test file reader output", filter, lock, nullptr, u"Output", PINDIR_OUTPUT),
      m_fd(fd),
      m_total(total),
      m_available(available) {}
}  // namespace

// A negative available offers the whole file. The descriptor passes to the pin, which closes it; a
// file that cannot be opened gives an empty reference.
CGraphRef<IBaseFilter> NewFileReader(const std::string& path, long long available) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  // Seeking to the end yields the size. The position need not be restored, since reads carry their
  // own offset.
  const long long total = lseek(fd, 0, SEEK_END);
  return CGraphRef<IBaseFilter>::Share(new CFileReader(fd, total, available < 0 ? total : available));
}
