#pragma once
// What the splitter filter tests share: clips made by ffmpeg at test time, ffprobe's packet list of a stream,
// the source filter made directly, a reader filter that offers a file (or only its first part) through
// IAsyncReader, and a sink that records every packet it receives.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/base/BaseFilter.h"
#include "platform/dshow/base/BaseInputPin.h"
#include "platform/dshow/base/BaseOutputPin.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/core/ReaderInterfaces.h"

// The clip of that name (see the recipes in the .cpp), made on first use; empty when ffmpeg cannot.
std::string ClipPath(const std::string& name);
// The first encoder the clip's recipe names and this ffmpeg lacks; empty when it has them all.
std::string ClipMissingEncoder(const std::string& name);
// Skips the test when ffmpeg lacks an encoder the clip needs; fails it when the clip could not be made for any
// other reason.
#define ORN_REQUIRE_CLIP(var, name)                                                          \
  const std::string var = ClipPath(name);                                                    \
  if (var.empty()) {                                                                         \
    if (const std::string missing = ClipMissingEncoder(name); !missing.empty())              \
      GTEST_SKIP() << "ffmpeg has no " << missing << " encoder to make " << (name);           \
    FAIL() << "ffmpeg could not make " << (name) << " though it has every encoder it needs"; \
  }                                                                                          \
  static_assert(true)

struct ProbedPacket {
  double pts = 0;     // seconds
  bool hasPts = false;
  bool key = false;
  int size = 0;
};
// ffprobe's packets of one stream ("v:0", "a:1"), in file order.
std::vector<ProbedPacket> ProbePackets(const std::string& path, const std::string& stream);
// The container's start time in seconds (0 when it has none).
double ProbeStartTime(const std::string& path);

// The source filter, made as its class factory makes it.
CGraphRef<IBaseFilter> NewSplitterSource();
CGraphRef<IBaseFilter> NewSplitter();
CGraphRef<IPin> PinByName(IBaseFilter* filter, const char16_t* name);
std::vector<std::u16string> PinNames(IBaseFilter* filter);

struct SinkSample {
  bool hasTime = false;
  REFERENCE_TIME start = 0, stop = 0;
  bool sync = false;
  bool discontinuity = false;
  LONG length = 0;
  int flushesBefore = 0;  // begin-flushes seen before this sample
  bool typeChange = false;  // the sample carried a new media type
};

inline constexpr CLSID CLSID_TestPacketSink = MakeGuid("6F1D0C20-0000-4000-8000-000000000018");

class CPacketSink;
class CPacketSinkPin : public CBaseInputPin {
 public:
  CPacketSinkPin(CPacketSink* pSink, CCritSec* pLock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  // Refuses the splitter's packet allocator when the sink wants its own memory (the copying path).
  HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT ReceiveCanBlock() override { return S_OK; }
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 private:
  CPacketSink* m_pSink;
};

// A renderer for tests: records every sample it receives, without a clock. It may hold its streaming thread
// in Receive (released by a flush, a stop or HoldDelivery(false)), may be slow to take the next sample, and
// may refuse the upstream's allocator.
class CPacketSink : public CBaseFilter {
 public:
  static CGraphRef<CPacketSink> Create(bool ownAllocator = false);
  DECLARE_IUNKNOWN
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  IPin* InputPin() { return &m_pin; }
  HRESULT Stop() override;

  std::vector<SinkSample> Samples();
  std::vector<CMediaType> TypeChanges();
  int EndOfStreams();
  void Clear();
  bool WaitForEndOfStreams(int count, DWORD ms);
  bool WaitForSamples(std::size_t count, DWORD ms);
  void HoldDelivery(bool hold);
  bool WaitUntilBlocked(DWORD ms);
  // The next sample's Receive waits this long before it looks at the flush state, as a busy renderer does:
  // a flush that begins meanwhile must not end before that Receive has returned.
  void DelayNextReceive(DWORD ms);
  void WaitOutDelay();

  HRESULT Record(IMediaSample* pSample);
  void OnEndOfStream();
  void OnFlush(bool begin);
  bool OwnAllocator() const { return m_bOwnAllocator; }

 private:
  explicit CPacketSink(bool ownAllocator);
  CCritSec m_csFilter;
  CPacketSinkPin m_pin;
  bool m_bOwnAllocator;
  std::mutex m_mutex;  // everything below
  std::condition_variable m_cv;
  std::vector<SinkSample> m_samples;
  std::vector<CMediaType> m_typeChanges;
  int m_endOfStreams = 0;
  int m_flushes = 0;
  bool m_bFlushing = false;
  bool m_bHold = false;
  bool m_bBlocked = false;
  bool m_bStopped = true;
  DWORD m_nextReceiveDelayMs = 0;
};

// A file reader filter for the splitter's input pin: one output pin offering IAsyncReader over a file, of
// which only the first `available` bytes can be read (all of it when negative), as during a download.
CGraphRef<IBaseFilter> NewFileReader(const std::string& path, long long available = -1);
