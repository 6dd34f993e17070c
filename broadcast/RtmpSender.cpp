#include "broadcast/RtmpSender.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "broadcast/Bitrate.h"
#include "broadcast/BroadcastGlobals.h"
#include "broadcast/BroadcastSession.h"
#include "broadcast/CpuLoading.h"
#include "broadcast/FlvTag.h"
#include "broadcast/IntakeQueues.h"
#include "broadcast/MessageRoute.h"
#include "broadcast/OutputRtmpQueue.h"
#include "broadcast/PublishUrl.h"
#include "broadcast/RtmpLibrary.h"
#include "broadcast/RtmpSocket.h"

std::atomic<int> g_nDroppedPacket{0};
std::atomic<bool> g_flagStopRequested{false};

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kSocketTimeoutMs = 5000;
constexpr char kClosedText[] = "Error in Broadcast: Cannot send a packet to the server. The server closed the connection.";
constexpr char kLostText[] = "Error in Broadcast: The broadcast ended: the connection to the server was lost.";

std::int64_t Micros(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}
void Sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The encoder thread, joinable: the sender never returns (and the host never unloads) while it runs.
class CEncoderThread {
 public:
  void Start() {
    // Cleared here, before the thread exists: a sender that fails at once must be able to stop it.
    g_flagExitMpegInternal = false;
    g_hEventMpeg.Reset();
    g_hEventMpegReady.Reset();
    m_thread = std::thread(ThreadMpeg);
  }
  // "Stop the encoder": ask, wait for its end, empty the tag queue.
  void Stop() {
    g_flagExitMpegInternal = true;
    if (m_thread.joinable()) m_thread.join();
    g_OutputRTMPQueue.ClearRTMPBuffer();
  }
  ~CEncoderThread() { Stop(); }

 private:
  std::thread m_thread;
};

class CSender {
 public:
  void Run();

 private:
  bool SetUp();
  void SendLoop();
  bool SendFirst();
  bool SendTag(const FLVSTRUCT& tag);
  bool Measure(const FLVSTRUCT& tag);
  bool Writable();
  void Fail(const char* text) {
    g_flagExit = true;
    StopBroadcast(text);
  }

  CRtmpLibrary& m_lib = g_RtmpLibrary;
  CEncoderThread m_encoder;
  RTMP* m_session = nullptr;
  std::vector<char> m_url = std::vector<char>(2048, '\0');  // librtmp keeps pointers into it until Free
  int m_abnormalEndsAtStart = g_nAbnormalEnds.load();
  std::int64_t m_t0 = 0;
  int m_sent = 0, m_periodVideo = 0, m_periodBytes = 0, m_startDelay = 0;
  std::int64_t m_periodStart = 0, m_base = 0;
};

bool CSender::SetUp() {
  const BroadcastParameters& p = g_BroadcastParameters;
  std::string url;
  const bool known = BuildPublishUrl(p, g_nBroadcastChannel, g_nHeight, &url);
  if (!known) {
    char text[96];
    std::snprintf(text, sizeof text, "Error in Broadcast: Broadcast channel number is fail: %i\n", g_nBroadcastChannel);
    Fail(text);
  } else {
    LogParent(PublishLogLine(g_nBroadcastChannel).c_str());
  }
  url.copy(m_url.data(), m_url.size() - 1);
  if (!g_RtmpLoadError.empty()) {
    Fail(("Error in LibRTMP: " + g_RtmpLoadError + "\n").c_str());
    return false;
  }
  std::string missing;
  if (!m_lib.Bind(&missing)) {
    Fail(("Error in Broadcast: Cannot load " + missing + "() function.").c_str());
    return false;
  }
  char line[64];
  std::snprintf(line, sizeof line, "RTMP started.\nLIBRTMP Version: %x", static_cast<unsigned>(m_lib.LibVersion()));
  LogParent(line);
  m_t0 = Micros(Clock::now());
  m_encoder.Start();
  m_session = m_lib.Alloc();
  if (m_session == nullptr) {
    Fail("Error in Broadcast: Cannot create an RTMP session.");
    return false;
  }
  m_lib.Init(m_session);
  LogParent(("RTMP URL: " + UrlForLog(p)).c_str());
  if (m_url[0] == '\0' || m_lib.SetupURL(m_session, m_url.data()) == 0) {
    // The server part only: the key, tokens and passwords never go into a message or a log.
    if (!g_flagExit.load()) Fail(("Error in Broadcast: Cannot load the file: " + UrlForLog(p) + "\n").c_str());
    return false;
  }
  m_lib.EnableWrite(m_session);
  if (m_lib.Connect(m_session, nullptr) == 0) {
    Fail("Error in Broadcast:\nFailed for RTMP_Connect(), check the server connection.");
    return false;
  }
  SetSocketTimeouts(m_lib.Socket(m_session), kSocketTimeoutMs);
  if (m_lib.ConnectStream(m_session, 0) == 0) {
    Fail("Error in Broadcast:\nFailed for RTMP_ConnectStream(), check the server connection, may be a channel is busy "
         "by another broadcast or incorrect user name/password/stream key.");
    return false;
  }
  return true;
}

bool CSender::Writable() {
  const int socket = m_lib.Socket(m_session);
  return socket >= 0 && WaitWritable(socket, kSocketTimeoutMs);
}

// Waits for the encoder's set-up, then sends the metadata and sequence headers. False ends the sending.
bool CSender::SendFirst() {
  while (g_hEventMpegReady.Wait(100) != WAIT_OBJECT_0)
    if (g_flagExit.load()) return false;
  g_hEventMpegReady.Set();
  std::unique_ptr<FLVSTRUCT> header = MakeDefaultBuffer();
  if (header->length == 0) return true;  // tried again with the next tag
  if (!Writable() || m_lib.Write(m_session, reinterpret_cast<const char*>(header->start.data()), header->length) <= 0) {
    LogParent("RTMP: the stream header could not be sent");
    return false;
  }
  const std::int64_t now = Micros(Clock::now());
  m_base = m_periodStart = now;
  m_startDelay = static_cast<int>((now - m_t0) / 1000000);
  CallIndicator(g_StreamDelayIndicator, m_startDelay);
  m_periodVideo = m_periodBytes = 0;
  m_sent = 1;
  return true;
}

// The per-second statistics. False when the frame rate rule ends the broadcast.
bool CSender::Measure(const FLVSTRUCT& tag) {
  const std::int64_t now = Micros(Clock::now());
  if (now - m_periodStart < 1000000) return true;
  m_periodStart = now;
  g_Bitrate.SetOutputBitrate(m_periodBytes);
  if (g_Bitrate.CheckOutputFPS(m_periodVideo)) {
    LogParent("RTMP: the frame rate is too low to go on");
    return false;
  }
  // Both sides in microseconds: the tag is late once the wall clock since the header is a whole second past
  // its timestamp (whole seconds of each, one truncated and the other rounded, took half a second of start-up
  // jitter for a second of delay). The base then moves by the whole seconds of lateness.
  const std::int64_t lagMicros = static_cast<std::int64_t>(tag.pts) * 1000 - (now - m_base);
  if (lagMicros <= -1000000) {
    const int dropped = ++g_nDroppedPacket;
    CallIndicator(g_StreamDelayIndicator, dropped + m_startDelay);
    const int load = ReadCpuLoading();
    if (load > 90) CallIndicator(g_BigCPULoadingIndicator, load);
    m_base += -lagMicros / 1000000 * 1000000;
  }
  m_periodVideo = m_periodBytes = 0;
  return true;
}

// One packet tag. False ends the sending.
bool CSender::SendTag(const FLVSTRUCT& tag) {
  if (!Writable()) {
    LogParent("RTMP packet: socket error");
    return false;
  }
  const int written = m_lib.Write(m_session, reinterpret_cast<const char*>(tag.start.data()), tag.length);
  if (tag.isVideo) ++m_periodVideo;
  m_periodBytes += tag.length;
  if (!Measure(tag)) return false;
  if (g_flagExit.load()) return false;
  if (written > 0) {
    // No pause here: one after every tag kept about fifty tags (0.7 s at 30 fps) waiting in the queue, which a
    // live viewer saw as delay.
    ++m_sent;
    return true;
  }
  Fail(kClosedText);
  ClearVideoAudioBufferLock();
  return false;
}

void CSender::SendLoop() {
  while (!g_flagExit.load() && !g_flagExitMpegExternal.load()) {
    if (m_lib.IsConnected(m_session) == 0 || m_lib.IsTimedout(m_session) != 0) {
      LogParent("RTMP: the server connection is closed");
      break;
    }
    if (g_BroadcastParameters.iFPS < 1) {
      Sleep(GetTimePause());
      continue;
    }
    // A tag is sent as soon as it may leave; the pause of the queue's depth only bounds the wait for one, so
    // that the loop still looks at the connection and the stop flags that often.
    std::unique_ptr<FLVSTRUCT> tag =
        g_OutputRTMPQueue.WaitForPacket(std::chrono::milliseconds(GetTimePause()));
    if (!tag) continue;
    if (m_sent == 0) {
      if (!SendFirst()) break;
      if (m_sent == 0) {
        Sleep(GetTimePause());
        continue;
      }
    }
    if (!SendTag(*tag)) break;
  }
}

void CSender::Run() {
  g_nLastDTS = 0;
  g_OutputRTMPQueue.ExpectStreams(true, !g_flagDisableAudio.load());
  g_Bitrate.CheckCpu();
  CallIndicator(g_SetOutputBitrateIndicator, 0);
  if (SetUp()) SendLoop();
  m_encoder.Stop();
  if (m_session != nullptr) {
    m_lib.Close(m_session);
    m_lib.Free(m_session);
    m_session = nullptr;
  }
  g_OutputRTMPQueue.ClearRTMPBuffer();
  LogParent("RTMP finished.");
  // An end the host did not ask for must reach it, or its status would show a dead stream as live.
  if (g_nAbnormalEnds.load() == m_abnormalEndsAtStart && !g_flagStopRequested.load()) {
    g_flagExit = true;
    StopBroadcast(kLostText);
  }
}
}  // namespace

void RTMPtranscode() {
  CSender sender;
  sender.Run();
}
