// CRecord and CBroadcasting against a stand-in streaming library loaded by the library's own file name, with
// sources that the test drives by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "ornvis/ui/Broadcasting.h"
#include "ornvis/ui/Record.h"
#include "ornvis/ui/StreamHost.h"
#include "ornvis/ui/TimerTable.h"
#include "platform/base/ModuleLoader.h"
#include "platform/base/Unicode.h"

namespace {

// The window's side: what the sessions log and the boxes they ask for.
class CFakeHost : public IStreamHost {
 public:
  // Locked because the library's callbacks may log from several threads at once, and a vector does
  // not bear concurrent appends.
  void LogFromAnyThread(const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_lock);
    logs.push_back(text);
  }
  // No timer is armed; its id is kept beside the text so that a test can tell which stop was asked
  // for.
  void ShowErrorThenArmTimer(const std::string& text, bool, UINT_PTR timerId, UINT) override {
    std::lock_guard<std::mutex> lock(m_lock);
    boxes.emplace_back(text, timerId);
  }
  void ShowErrorFromAnyThread(const std::string& text, bool) override {
    std::lock_guard<std::mutex> lock(m_lock);
    boxes.emplace_back(text, kNoTimer);
  }
  // All bits set marks a box that came without a timer.
  static constexpr UINT_PTR kNoTimer = ~UINT_PTR{0};
  std::mutex m_lock;
  std::vector<std::string> logs;
  std::vector<std::pair<std::string, UINT_PTR>> boxes;
};

// Sources whose frames the test delivers itself.
struct SourceRecord {
  int videoStarts = 0, audioStarts = 0;
  bool videoAlive = false, audioAlive = false;
  // Handed back as the first argument of each callback, which is how a frame finds the session it
  // belongs to.
  void* context = nullptr;
  SampleBufferCallback video = nullptr, audio = nullptr;
  std::string videoName, audioName;
};
class CHandSources : public ISessionSources {
 public:
  // The session owns this object and deletes it, while the record stays with the fixture. That is
  // why the tests can still read the flags after the session has gone.
  explicit CHandSources(SourceRecord& record) : m_record(record) {}
  bool StartVideo(void* context, const BroadcastParameters& block, SampleBufferCallback callback,
                  std::string&) override {
    ++m_record.videoStarts;
    m_record.videoAlive = true;
    m_record.context = context;
    m_record.video = callback;
    m_record.videoName = Utf16ToUtf8(block.wszVideoSource);
    return true;
  }
  // The context is not kept here; the pause test offers sound with the one StartVideo stored.
  bool StartAudio(void*, const BroadcastParameters&, SampleBufferCallback callback, std::string& error) override {
    ++m_record.audioStarts;
    if (std::getenv("FAKE_AUDIO_FAILS") != nullptr) {
      error = "no such audio input";
      return false;
    }
    m_record.audioAlive = true;
    m_record.audio = callback;
    return true;
  }
  void DeleteAudio() override { m_record.audioAlive = false; }
  // Only the flag falls. The callback and context stay in the record, so a frame offered after the
  // session and its sources are gone would call into a dead object.
  void DeleteVideo() override { m_record.videoAlive = false; }

 private:
  SourceRecord& m_record;
};

// The fixture owns what the sessions point to: the host, the source record and the block. Sessions
// are locals of the tests and so end before these members do.
class SessionControl : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"FAKE_START", "FAKE_START_ABNORMAL", "FAKE_FINISH_AT", "FAKE_VIDEO_RESULT", "FAKE_SIZE",
                             "FAKE_AUDIO_FAILS", "FAKE_STOP_MS"})
      unsetenv(name);
    // Both waits are static and outlive a test; one test lowers the poll to 1 ms, so they are set
    // anew each time.
    CRecord::s_nStopWaitMs = 0;
    CBroadcasting::s_nFinishPollMs = 500;
    block.pParent = static_cast<IStreamHost*>(&host);
    block.iWidth = 640;
    block.iHeight = 480;
    block.iFPS = 25;
  }
  void TearDown() override {
    // The hook is static too; left in place it would hide an export from the next test.
    CBroadcastModule::s_fnHideExport = nullptr;
    // Without the variable IsFinish falls back to 1 and answers true at each ask, so the poll that
    // follows can let go of a library still waiting after a failed test.
    unsetenv("FAKE_FINISH_AT");
    PollDeferredUnload();
  }
  // Each call gives a new object, but all of them write to the same record, so start counts add up
  // over the sessions of one test.
  std::unique_ptr<ISessionSources> Sources() { return std::make_unique<CHandSources>(sources); }
  void Frame(int count = 1) {
    BYTE pixel[3] = {};
    for (int i = 0; i < count; ++i) sources.video(sources.context, 0, pixel, 3);
  }
  // The stand-in's own counters, through the same loaded module.
  int Counter(const char* name) {
    // Loading a module that is already loaded yields the same one with one more reference, given
    // back below. The counters are therefore the session's own only while something else holds the
    // library.
    HMODULE module = LoadLibrary("Broadcast.dll");
    auto fn = reinterpret_cast<int (*)()>(GetProcAddress(module, name));
    const int value = fn != nullptr ? fn() : -1;
    FreeLibrary(module);
    return value;
  }
  // The kind follows FakeFire's numbering, and a kind without a callback set does nothing. The
  // callback runs on the calling thread, and the reference taken here keeps the library loaded
  // until it returns.
  void Fire(int kind, int value, const char* text = "") {
    HMODULE module = LoadLibrary("Broadcast.dll");
    reinterpret_cast<void (*)(int, int, const char*)>(GetProcAddress(module, "FakeFire"))(kind, value, text);
    FreeLibrary(module);
  }

  CFakeHost host;
  SourceRecord sources;
  BroadcastParameters block{nullptr, nullptr};
};

TEST_F(SessionControl, RecorderNamesTheFirstMissingExportAndBuildsNoSource) {
  // One export is hidden per row and the texts are compared letter for letter, uneven spacing
  // included.
  const std::pair<const char*, const char*> rows[] = {
      {"InitParameters", "CRecord::NewRecord:m_fnInitParameters - fail"},
      {"WriteVideoFrame", "CRecord::NewRecord:m_fnWriteVideoFrame - fail"},
      {"WriteAudioFrame", "CRecord::NewRecord:m_fnWriteAudioFrame - fail"},
      {"Start", "CRecord::m_fnStart - fail"},
      {"Stop", "CRecord::Stop - fail"},
      {"ReadSizeOutputFile", "CRecord::m_fnReadSizeOutputFile - fail"},
      {"SetParentLog", "CRecord::m_fnSetParentLog - fail"},
      {"SetAbnormalEnd", "CRecord::m_fnSetAbnormalEnd - fail"},
      {"SetBigCPULoadingIndicator", "CRecord::CBroadcasting() -  m_fnSetBigCPULoadingIndicator - fail"},
  };
  for (const auto& [name, text] : rows) {
    // The lambda lives on in a static after this round, so it takes a string of its own, which
    // also makes the comparison one of contents and not of pointers.
    const std::string hidden = name;
    CBroadcastModule::s_fnHideExport = [hidden](const char* n) { return hidden == n; };
    CRecord record(&block, Sources());
    EXPECT_TRUE(record.m_bError) << name;
    EXPECT_EQ(record.m_strError, text);
    // Still zero because a missing export ends the construction before a source is started.
    EXPECT_EQ(sources.videoStarts, 0) << name;
  }
}

TEST_F(SessionControl, BroadcasterNamesTheFirstMissingExport) {
  const std::pair<const char*, const char*> rows[] = {
      {"InitParameters", "CBroadcasting::CBroadcasting() -m_fnInitParameters - fail"},
      {"WriteVideoFrame", "CBroadcasting::CBroadcasting() - m_fnWriteVideoFrame - fail"},
      {"WriteAudioFrame", "CBroadcasting::CBroadcasting() -m_fnWriteAudioFrame - fail"},
      {"Start", "CBroadcasting::CBroadcasting() - m_fnStart - fail"},
      {"Stop", "CBroadcasting::CBroadcasting() m_fnStop - fail"},
      {"SetParentLog", "CBroadcasting::CBroadcasting - m_fnSetParentLog - fail"},
      {"SetAbnormalEnd", "CBroadcasting::CBroadcasting() -  m_fnSetAbnormalEnd - fail"},
      {"SetStreamDelayIndicator", "CBroadcasting::CBroadcasting() -  m_fnSetStreamDelayIndicator - fail"},
      {"SetOutputBitrateIndicator", "CBroadcasting::CBroadcasting() -  m_fnSetOutputBitrateIndicator - fail"},
      {"SetBigCPULoadingIndicator", "CBroadcasting::CBroadcasting() -  m_fnSetBigCPULoadingIndicator - fail"},
      {"SetTooManyInputVideoFramesIndicator",
       "CBroadcasting::CBroadcasting() -  m_fnSetTooManyInputVideoFramesIndicator - fail"},
      {"IsFinish", "m_fnIsFinish - fail"},
  };
  for (const auto& [name, text] : rows) {
    const std::string hidden = name;
    CBroadcastModule::s_fnHideExport = [hidden](const char* n) { return hidden == n; };
    CBroadcasting broadcasting(&block, Sources());
    EXPECT_TRUE(broadcasting.m_bError) << name;
    EXPECT_EQ(broadcasting.m_strError, text);
    // The failed object is still alive here, yet the global pointer must not lead anyone to it.
    EXPECT_EQ(g_pBroadcasting.load(), nullptr) << name;
  }
}

TEST_F(SessionControl, RecorderCapsTheBlockAndStartsWithItsOwnCopy) {
  block.iWidth = 4096;
  block.iHeight = 2160;
  std::memcpy(block.szFormatName, "mkv", 4);
  CRecord record(&block, Sources());
  ASSERT_FALSE(record.m_bError) << record.m_strError;
  // Each side is capped by itself, so 4096x2160 becomes 2048x1536 and the proportions are not
  // kept. The caller's block is changed as well.
  EXPECT_EQ(block.iWidth, 2048);
  EXPECT_EQ(block.iHeight, 1536);
  ASSERT_TRUE(record.m_pParams);
  EXPECT_STREQ(record.m_pParams->szFormatName, "mkv");
  EXPECT_EQ(g_pRecord.load(), &record);
}

// A refused start says why: the library's abnormal end from inside Start becomes the text the caller shows
// (no box of the recorder's own, no stop timer for a recording that never ran); a library that says nothing
// still leaves a text. Nothing of the sources is left either way.
TEST_F(SessionControl, RefusedStartGivesTheLibrarysReasonAndLeavesNoSource) {
  const struct {
    const char* abnormal;
    const char* text;
  } rows[] = {
      {"Cannot open the encoder", "Cannot open the encoder"},
      {nullptr, "Broadcast.dll refused to start the recording."},
  };
  for (const auto& row : rows) {
    setenv("FAKE_START", "0", 1);
    if (row.abnormal != nullptr) setenv("FAKE_START_ABNORMAL", row.abnormal, 1);
    else unsetenv("FAKE_START_ABNORMAL");
    CRecord record(&block, Sources());
    EXPECT_TRUE(record.m_bError);
    EXPECT_EQ(record.m_strError, row.text);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_FALSE(sources.videoAlive);
    EXPECT_FALSE(sources.audioAlive);
    EXPECT_EQ(g_pRecord.load(), nullptr);
  }
}

// After a start the same report is the library's own end: the box and the stop timer.
TEST_F(SessionControl, AbnormalEndAfterTheStartAsksForTheBoxAndTheStopTimer) {
  CRecord record(&block, Sources());
  ASSERT_FALSE(record.m_bError) << record.m_strError;
  Fire(1, 0, "Cannot write the file");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].first, "Cannot write the file");
  EXPECT_EQ(host.boxes[0].second, TIMER_RECORD_ABNORMAL_END);
  // The text went into the box; m_strError is where a refused start leaves its reason.
  EXPECT_TRUE(record.m_strError.empty());
}

TEST_F(SessionControl, FeederStopsAtTheBacklogLimitAndOnARefusedFrame) {
  block.iWidth = 1920;
  block.iHeight = 1080;
  const struct {
    const char* result;
    bool stops;
    // The result of WriteVideoFrame is read as a backlog: 258 is the last value that goes on, 259
    // stops and appears in the text. A negative result is a refused frame and has a text of its
    // own.
    std::string text;
  } cases[] = {
      {"258", false, ""},
      {"259", true,
       "Not enough PC resources for this video recording.\nNot recorded blocks: 259\nFor continue reduce the "
       "parameters of your video: frame rate and/or resolution."},
      {"-1", true, "Incorrect size of frame for record"},
  };
  for (const auto& c : cases) {
    setenv("FAKE_VIDEO_RESULT", c.result, 1);
    CRecord record(&block, Sources());
    ASSERT_FALSE(record.m_bError);
    // One frame is enough, since the result is judged within the callback that delivered it.
    Frame();
    EXPECT_EQ(record.m_bError.load(), c.stops) << c.result;
    EXPECT_EQ(record.m_bStarted.load(), !c.stops) << c.result;
    EXPECT_EQ(record.m_strError, c.text);
  }
}

// While paused neither picture nor sound reaches the file, and the duration stands still; both go on at the
// resume.
TEST_F(SessionControl, PauseHoldsFramesAndDuration) {
  const std::pair<int, std::string> cases[] = {{25, "0.12Sec"}, {0, "0.12Sec"}};  // 3 frames of 1/25 s or 0.04 s
  for (const auto& [fps, want] : cases) {
    block.iFPS = fps;
    CRecord record(&block, Sources());
    ASSERT_FALSE(record.m_bError) << record.m_strError;
    // Only differences are compared, so the counters need not start at zero.
    const int videoBefore = Counter("FakeVideoFrames");
    const int soundBefore = Counter("FakeAudioFrames");
    BYTE sound[4] = {};
    auto offerSound = [&](int count) {
      for (int i = 0; i < count; ++i) sources.audio(sources.context, 0, sound, 4);
    };
    Frame(3);
    offerSound(2);
    record.m_bPause = true;
    Frame(5);
    offerSound(4);
    EXPECT_EQ(Counter("FakeVideoFrames") - videoBefore, 3) << fps;
    EXPECT_EQ(Counter("FakeAudioFrames") - soundBefore, 2) << fps;
    // Three frames of 0.04 s make 0.12; had the five paused ones counted, it would read 0.32. Only
    // the front of the status text is compared, as more may follow the duration.
    EXPECT_EQ(record.GetStatusText().substr(0, want.size()), want) << fps;
    record.m_bPause = false;
    Frame(1);
    offerSound(1);
    EXPECT_EQ(Counter("FakeVideoFrames") - videoBefore, 4) << fps;
    EXPECT_EQ(Counter("FakeAudioFrames") - soundBefore, 3) << fps;
  }
}

TEST_F(SessionControl, ANextPartKeepsTheRunningSourcesAndTakesWhatTheyOfferedMeanwhileFirst) {
  HMODULE library = LoadLibrary("Broadcast.dll");  // kept loaded: its frame count runs over both parts
  auto first = std::make_unique<CRecord>(&block, Sources());
  ASSERT_FALSE(first->m_bError) << first->m_strError;
  Frame(2);
  // Set before the hand-over, so the seam begins paused and drops the two frames offered after the
  // recorder has gone.
  first->m_bPause = true;
  // Must be taken before the recorder is deleted: the sources go with the hand-over, and the
  // deletion then no longer stops them.
  RecordHandOver handOver = first->HandOver();
  first.reset();
  Frame(2);  // paused over the seam: nothing is held
  // Between the two parts there is no recorder to resume, so the pause is lifted on the seam
  // itself.
  handOver.seam->m_bPaused = false;
  Frame(3);  // while the first file is finished and the next library loads
  EXPECT_TRUE(sources.videoAlive);
  auto second = std::make_unique<CRecord>(&block, std::move(handOver));
  ASSERT_FALSE(second->m_bError) << second->m_strError;
  // Building the second recorder writes nothing yet: all three pictures are still waiting.
  EXPECT_EQ(second->Seam().PicturesHeld(), 3u);
  second.reset();  // writes what is held, then finishes the file
  // Read before the library is released, as that may be the last reference to the code being
  // called.
  const int written = reinterpret_cast<int (*)()>(GetProcAddress(library, "FakeVideoFrames"))();
  FreeLibrary(library);
  // Two frames from the first part and the three held over the seam; of the seven offered, the two
  // during the pause are lost.
  EXPECT_EQ(written, 5);
  EXPECT_EQ(sources.videoStarts, 1);
  EXPECT_EQ(sources.audioStarts, 1);
  EXPECT_FALSE(sources.videoAlive);
  EXPECT_FALSE(sources.audioAlive);
}

// What became of a part's file is said once its library has ended, whether that was within the recorder's
// stop or long after the recorder had gone; what the library says of it meanwhile reaches the main log.
TEST_F(SessionControl, TheFilesOutcomeIsSaidOnceItsLibraryHasEndedEvenAfterTheRecorderHasGone) {
  const struct {
    const char* what;
    bool finishedInTime;
    const char* failure;  // the library's abnormal end after the recorder has gone
    const char* outcome;
  } rows[] = {
      {"finished within the stop", true, nullptr, "Record: the file rec.mkv is finished"},
      {"finished later", false, nullptr, "Record: the file rec.mkv is finished"},
      {"its end could not be written", false, "the file could not be finished (No space left on device)",
       "Record: the file rec.mkv could not be finished: the file could not be finished (No space left on device)"},
  };
  std::strcpy(block.szOutputFile, "rec.mkv");
  block.nMode = MODE_RECORD;
  for (const auto& row : rows) {
    host.logs.clear();
    host.boxes.clear();
    // With 0 the library never reports its end, so deleting the recorder leaves it loaded for the
    // deferred unload.
    setenv("FAKE_FINISH_AT", row.finishedInTime ? "1" : "0", 1);
    auto record = std::make_unique<CRecord>(&block, Sources());
    ASSERT_FALSE(record->m_bError) << record->m_strError;
    record.reset();
    // Counts only lines that begin with the outcome's words, so the session's other lines do not
    // disturb the check for exactly one.
    auto outcomes = [this] {
      std::lock_guard<std::mutex> lock(host.m_lock);
      return std::count_if(host.logs.begin(), host.logs.end(),
                           [](const std::string& line) { return line.rfind("Record: the file ", 0) == 0; });
    };
    if (!row.finishedInTime) {
      EXPECT_TRUE(IsDeferredSessionEnding()) << row.what;
      EXPECT_EQ(outcomes(), 0) << row.what << ": said before the file had ended";
      Fire(0, 0, "Transcode closed!");
      // Arrives after the recorder has gone and is held back: the text comes out once, joined to
      // the file name, when the end is known.
      if (row.failure != nullptr) Fire(1, 0, row.failure);
      // From here IsFinish answers true, and the next poll is what notices the end and says the
      // outcome.
      setenv("FAKE_FINISH_AT", "1", 1);
      PollDeferredUnload();
      EXPECT_FALSE(IsDeferredSessionEnding()) << row.what;
    }
    EXPECT_EQ(outcomes(), 1) << row.what;
    ASSERT_FALSE(host.logs.empty()) << row.what;
    EXPECT_EQ(host.logs.back(), row.outcome) << row.what;
    if (!row.finishedInTime) {
      // The library's line stands directly before the outcome. The failure adds no line of its own
      // between them.
      EXPECT_NE(host.logs[host.logs.size() - 2].find("Transcode closed!"), std::string::npos) << row.what;
    }
    ASSERT_EQ(host.boxes.size(), row.failure != nullptr ? 1u : 0u) << row.what;
    if (row.failure != nullptr) {
      EXPECT_EQ(host.boxes[0].first, row.outcome);
      EXPECT_EQ(host.boxes[0].second, CFakeHost::kNoTimer) << "a stop timer would end the next part";
    }
  }
}

// The library's Stop runs on a thread of the recorder's own: the caller goes on at once and learns the end
// from StopDone, and the sources are gone before the library is stopped.
TEST_F(SessionControl, BeginStopLeavesTheLibrarysStopToAThreadOfItsOwn) {
  setenv("FAKE_STOP_MS", "1500", 1);
  auto record = std::make_unique<CRecord>(&block, Sources());
  ASSERT_FALSE(record->m_bError) << record->m_strError;
  const auto asked = std::chrono::steady_clock::now();
  record->BeginStop();
  // The bound lies below the 1500 ms that Stop sleeps, so a caller that waited for it would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000));
  EXPECT_FALSE(record->StopDone());
  // Checked while the library's Stop is still asleep, which shows that the sources went first.
  EXPECT_FALSE(sources.videoAlive);
  EXPECT_FALSE(sources.audioAlive);
  // Keeps a stop that never ends from hanging the test; the check after the loop then fails
  // instead.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!record->StopDone() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(record->StopDone());
  // The end must not be reported before the library's Stop has really returned.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
  record.reset();
}

TEST_F(SessionControl, LogLinesFromManyThreadsReachTheMainLogWhole) {
  {
    // The inner block ends the recorder, and with it its logging, before the lines are counted
    // without the lock.
    CRecord record(&block, Sources());
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
      threads.emplace_back([this] {
        for (int i = 0; i < 200; ++i) Fire(0, 0, "0123456789");
      });
    for (auto& thread : threads) thread.join();
  }
  // Each line whole, with its line feed; the session's own lines come beside them.
  std::size_t lines = 0;
  // One entry may hold several lines, so each is searched to its end. A line broken up by another
  // thread would miss the pattern, which includes the line feed, and the total would fall short of
  // 600.
  for (const std::string& entry : host.logs)
    for (std::size_t at = entry.find("0123456789\n"); at != std::string::npos; at = entry.find("0123456789\n", at + 1))
      ++lines;
  EXPECT_EQ(lines, 3u * 200u);
}

TEST_F(SessionControl, BroadcastStatusFollowsTheIndicatorsAndErrors) {
  CBroadcasting broadcasting(&block, Sources());
  ASSERT_FALSE(broadcasting.m_bError) << broadcasting.m_strError;
  Frame();
  EXPECT_EQ(Counter("FakeVideoFrames"), 0) << "a frame before the start reached the library";
  // Unlike the recorder, which starts within its constructor, the broadcaster waits for this call
  // and drops frames until then.
  broadcasting.Start();
  Fire(2, 0);
  Fire(3, 2500);
  // Spelled as the program shows it. Delay and bitrate are kept apart: the delay of 12 below
  // changes the word and leaves the 2500 standing.
  EXPECT_EQ(broadcasting.GetStatusText(), "exellent, 2500 Kb/s");
  Fire(2, 12);
  EXPECT_EQ(broadcasting.GetStatusText(), "normal, 2500 Kb/s");
  // An abnormal end outranks both indicators, so the status becomes "error" whatever they last
  // said.
  Fire(1, 0, "The server closed the connection");
  EXPECT_EQ(broadcasting.GetStatusText(), "error");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].second, TIMER_BROADCAST_STOP);
}

TEST_F(SessionControl, RefusedBroadcastStartEmptiesTheStatus) {
  setenv("FAKE_START", "0", 1);
  CBroadcasting broadcasting(&block, Sources());
  broadcasting.Start();
  EXPECT_TRUE(broadcasting.m_bError);
  // A refusal leaves an empty status, not the "error" of a broadcast that broke off.
  EXPECT_EQ(broadcasting.GetStatusText(), "");
  EXPECT_FALSE(sources.videoAlive);
}

TEST_F(SessionControl, BroadcasterWaitsForIsFinishAndKeepsAnUnfinishedLibrary) {
  setenv("FAKE_FINISH_AT", "4", 1);
  auto started = std::chrono::steady_clock::now();
  {
    CBroadcasting broadcasting(&block, Sources());
    broadcasting.Start();
  }
  const auto waited = std::chrono::steady_clock::now() - started;
  // The fourth ask is the first answered with true, so three pauses of 500 ms come before it, 1500
  // ms in all; the bound leaves 100 ms of slack.
  EXPECT_GE(waited, std::chrono::milliseconds(1400));
  EXPECT_FALSE(IsDeferredSessionEnding());

  // The second broadcaster polls until it gives up, so a short pause keeps the test quick.
  CBroadcasting::s_nFinishPollMs = 1;
  setenv("FAKE_FINISH_AT", "0", 1);
  {
    CBroadcasting broadcasting(&block, Sources());
    broadcasting.Start();
  }
  // The deletion returned although the session had not finished; the library stays loaded and is
  // left to the deferred unload.
  EXPECT_TRUE(IsDeferredSessionEnding());
  PollDeferredUnload();
  EXPECT_TRUE(IsDeferredSessionEnding()) << "unloaded before the session finished";
  setenv("FAKE_FINISH_AT", "1", 1);
  PollDeferredUnload();
  EXPECT_FALSE(IsDeferredSessionEnding());
}

TEST_F(SessionControl, CallbacksRacingTheDeleteNeverReachAGoneBroadcaster) {
  // Whether a callback meets the deletion is chance, so it is tried many times.
  for (int round = 0; round < 20; ++round) {
    auto broadcasting = std::make_unique<CBroadcasting>(&block, Sources());
    broadcasting->Start();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // The four threads fire log, delay, bitrate and CPU load, one kind each.
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([this, &stop, t] {
        while (!stop) Fire(t % 4 == 0 ? 0 : t % 4 == 1 ? 2 : t % 4 == 2 ? 3 : 4, 5, "line");
      });
    // Gives the threads time to be inside callbacks when the deletion begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    broadcasting.reset();
    // Raised only after the deletion, so callbacks keep coming before, during and after it. The
    // threads are joined within the round because they hold a reference to this flag.
    stop = true;
    for (auto& thread : threads) thread.join();
  }
}

}  // namespace
