/*
 * Drives the 24-bit and 32-bit frame sinks with synthetic frames and checks what reaches a fake
 * virtual camera or the shared frame section. The fixture owns one FeedState whose lookup hands
 * the sinks the fake; Send calls a sink, the sink puts one frame per requested size, and the tests
 * read the recorded puts back. The record-start state decides whether a frame flows, is dropped or
 * answers a request, and it is tested first step by step and then against a real streaming thread.
 * The section tests read the published frame through CFrameSectionReader, under shared memory
 * names that belong to the process.
 */
#include "ornvis/engine/CameraFeed.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "filters/common/FrameSectionReader.h"
#include "include/StandardFrameSizes.h"
#include "ornvis/engine/LetterboxResize.h"
#include "platform/ipc/ShmName.h"
#include "tests/support/QuietCamera.h"

namespace {

// A virtual camera device that records what it is handed. Frames are copied during the call, as the real
// device does; reading width*height*3 bytes also lets the sanitizer catch a buffer that is too small.
class FakeVirtualCamera : public CQuietCamera {
 public:
  // One recorded call. The pointer serves only for comparing addresses with the sent frame and is
  // not read after the call, since the sink may reuse its memory; the contents to inspect are in
  // pixels.
  struct Put {
    LONG width;
    LONG height;
    const BYTE* pointer;
    std::vector<BYTE> pixels;
  };

  // When false, puts are recorded with empty pixels, so tests with a streaming thread don't pile
  // up 172800 bytes for each 320x180 frame. Set it before that thread starts: it is a plain bool
  // read without the lock.
  bool keepPixels = true;
  bool throwOnPut = false;

  // Returns a copy made under the lock, so a test can walk the list while a streaming thread still
  // adds to it.
  std::vector<Put> Puts() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_puts;
  }
  // Gives the count without copying the stored pixels, which matters to the loop that polls it.
  std::size_t PutCount() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_puts.size();
  }
  // Forgets the recorded puts only. The requested sizes and the two switches stay, so a test may
  // request sizes once and clear between frames.
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_puts.clear();
  }

  HRESULT PutFrame(const BYTE*) override {
    ADD_FAILURE() << "the size-less PutFrame is never used";
    return E_NOTIMPL;
  }

 private:
  // The row gives the dimensions, because the call itself carries none. In these tests row n
  // answers bit n of the requested mask: 0x1 is 320x180, 0x2 is 320x240, 0x40 is 640x480.
  HRESULT PutFrameOfRow(int row, const BYTE* p) override {
    const LONG w = StandardFrameSizes[row].width;
    const LONG h = StandardFrameSizes[row].height;
    // Throws before anything is recorded, so a failed put leaves no entry in the list.
    if (throwOnPut) throw std::bad_alloc();
    Put put{w, h, p, {}};
    // The copy is made before the lock is taken, which keeps the lock down to the push_back.
    // Widening w to size_t first makes the whole product size_t arithmetic.
    if (keepPixels) put.pixels.assign(p, p + std::size_t(w) * h * 3);
    std::lock_guard<std::mutex> lock(m_lock);
    m_puts.push_back(std::move(put));
    return S_OK;
  }

  std::mutex m_lock;
  std::vector<Put> m_puts;
};

struct Bgr {
  BYTE b, g, r;
};

// The three channels differ from each other, from black and from the filler 0x77, so swapped
// channels, a shifted byte or a bar in the wrong place shows up in a comparison.
constexpr Bgr kColour{10, 200, 90};

// Fills everything with 0x77 and then overwrites three bytes per pixel. With 4 bytes per pixel the
// fourth keeps 0x77, which gives away a sink that mistakes it for colour. bytesPerPixel must be at
// least 3.
std::vector<BYTE> SolidFrame(LONG w, LONG h, int bytesPerPixel, Bgr c = kColour) {
  std::vector<BYTE> frame(std::size_t(w) * h * bytesPerPixel, 0x77);
  for (std::size_t i = 0; i < frame.size(); i += bytesPerPixel) {
    frame[i] = c.b;
    frame[i + 1] = c.g;
    frame[i + 2] = c.r;
  }
  return frame;
}

// Assumes 3 bytes per pixel and rows without padding; y counts rows from the start of the buffer.
// In a 320 wide frame, pixel (20, 90) starts at byte (90 * 320 + 20) * 3 = 86460.
const BYTE* PixelAt(const std::vector<BYTE>& frame, LONG width, LONG x, LONG y) {
  return &frame[(std::size_t(y) * width + x) * 3];
}

bool Is(const BYTE* p, Bgr c) { return p[0] == c.b && p[1] == c.g && p[2] == c.r; }
bool IsBlack(const BYTE* p) { return Is(p, Bgr{0, 0, 0}); }

enum class Sink { Rgb24, Rgb32 };

// The main window's side: one FeedState whose device lookup finds the fake.
class CameraFeedTest : public testing::Test {
 protected:
  CameraFeedTest() {
    // The lambda holds the fixture's address and reads deviceInstalled at each call, so a test can
    // make the device appear between two frames. Lookups that find nothing are counted as well.
    state.m_fnFindCamera = [this]() -> IVirtualCameraControl* {
      ++lookups;
      return deviceInstalled ? &camera : nullptr;
    };
  }

  void Send(Sink sink, std::vector<BYTE>& frame, LONG w, LONG h) {
    Send(sink, frame.data(), int(frame.size()), w, h);
  }
  // Takes the size apart from the data so that a test can describe a frame wrongly, for example
  // one byte shorter than it is.
  void Send(Sink sink, BYTE* data, int size, LONG w, LONG h) {
    SIZE frameSize{w, h};
    if (sink == Sink::Rgb24) FrameSinkRGB24(&state, 0.0, data, size, &frameSize, 30);
    else FrameSinkRGB32(&state, 0.0, data, size, &frameSize, 30);
  }

  FeedState state;
  FakeVirtualCamera camera;
  bool deviceInstalled = true;
  // A plain int without a lock: the one test that reads it sends its frames from its own thread.
  int lookups = 0;
};

// --- Delivery to the device ------------------------------------------------------------------------

TEST_F(CameraFeedTest, EachRequestedSizeGetsOneFrameInTableOrder) {
  struct Case {
    const char* name;
    LONG w, h;
    DWORD mask;
    std::vector<LONG> heights;  // the operations called, in order
  };
  const DWORD allSizes = 0x3FFFF;
  // The heights show the order of the puts. A 640x480 frame with mask 0x41 gives 180 first and 480
  // second, because bit 0 comes before bit 6 even though the 480 needs no scaling.
  const Case cases[] = {
      {"own size and one copy", 640, 480, 0x40 | 0x1, {180, 480}},
      {"bits past the 18 sizes are ignored", 1920, 1080, 0xFFFC0000 | 0x8000, {1080}},
      {"only bits past the 18 sizes: nothing", 1920, 1080, 0xFFFC0000, {}},
      {"mask 0 sends nothing", 1920, 1080, 0, {}},
      {"every size, ordered by bit not by area", 1280, 720, allSizes,
       {180, 240, 225, 300, 384, 360, 480, 600, 540, 768, 720, 960, 1050, 900, 1200, 1080, 1440, 1536}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    camera.Clear();
    camera.RequestSizes(c.mask);
    std::vector<BYTE> frame = SolidFrame(c.w, c.h, 3);
    Send(Sink::Rgb24, frame, c.w, c.h);

    const auto puts = camera.Puts();
    // Has to be fatal: the loop below indexes c.heights by the position of the put.
    ASSERT_EQ(puts.size(), c.heights.size());
    for (std::size_t i = 0; i < puts.size(); ++i) {
      EXPECT_EQ(puts[i].height, c.heights[i]);
      // Only a frame of the row's own size goes without a copy.
      const bool ownSize = puts[i].width == c.w && puts[i].height == c.h;
      // Checks both directions: the frame's own size must arrive as the sender's buffer, and any
      // other size must not.
      EXPECT_EQ(puts[i].pointer == frame.data(), ownSize) << puts[i].width << "x" << puts[i].height;
      if (ownSize) {
        EXPECT_EQ(puts[i].pixels, frame);
      }
    }
  }
}

TEST_F(CameraFeedTest, CopiesAreLetterboxedWithBlackBars) {
  struct Case {
    LONG w, h;
    DWORD bit;
    LONG W, H;
    LONG x, y, width, height;  // where the picture must be
  };
  // 640x480 into 320x180 is limited by height: 180/480 = 0.375, so the picture is 240 wide with
  // (320 - 240) / 2 = 40 black columns on each side. 1280x720 into 320x240 is limited by width:
  // 320x180, with 30 black rows above and below. 1000x1 would be 0.32 rows high, which leaves no
  // picture.
  const Case cases[] = {
      {640, 480, 0x1, 320, 180, 40, 0, 240, 180},
      {1280, 720, 0x2, 320, 240, 0, 30, 320, 180},
      {1000, 1, 0x1, 320, 180, 0, 0, 0, 0},  // too thin to show: a black frame, still delivered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " into " + std::to_string(c.W) + "x" +
                 std::to_string(c.H));
    camera.Clear();
    camera.RequestSizes(c.bit);
    std::vector<BYTE> frame = SolidFrame(c.w, c.h, 3);
    Send(Sink::Rgb24, frame, c.w, c.h);
    const auto puts = camera.Puts();
    ASSERT_EQ(puts.size(), 1u);
    int wrong = 0;
    for (LONG y = 0; y < c.H; ++y) {
      for (LONG x = 0; x < c.W; ++x) {
        const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
        const BYTE* p = PixelAt(puts[0].pixels, c.W, x, y);
        // The increment runs for wrong pixels only, and all of them are counted, but just the
        // first three are reported. Otherwise a misplaced picture could print up to 57600 failures
        // for one 320x180 copy.
        if (!(inside ? Is(p, kColour) : IsBlack(p)) && ++wrong <= 3) {
          ADD_FAILURE() << "pixel " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The copies for one frame share memory inside the sink; a size must never show what an earlier size of
// another shape left behind. Every copy: the picture exactly in its region, black exactly around it.
TEST_F(CameraFeedTest, EveryRequestedCopyIsBlackOutsideItsPicture) {
  struct Shape {
    LONG w, h;
  };
  camera.RequestSizes(0x3FFFF);
  // The same FeedState serves all four shapes, so leftovers from the previous shape would show
  // too. Wide and tall pictures put their bars on different sides, and 3x2000 scaled to 180 rows
  // is less than one pixel wide.
  for (const Shape shape : {Shape{640, 480}, Shape{480, 640}, Shape{1280, 720}, Shape{3, 2000}}) {
    SCOPED_TRACE(std::to_string(shape.w) + "x" + std::to_string(shape.h));
    camera.Clear();
    std::vector<BYTE> frame = SolidFrame(shape.w, shape.h, 3);
    Send(Sink::Rgb24, frame, shape.w, shape.h);
    const auto puts = camera.Puts();
    ASSERT_EQ(puts.size(), 18u);
    for (const auto& put : puts) {
      // The region comes from ComputeLetterboxRegion, so this test covers where pixels are drawn
      // and cleared, not the arithmetic of the region. The fixed numbers in
      // CopiesAreLetterboxedWithBlackBars cover that.
      const LetterboxRegion r = ComputeLetterboxRegion(shape.w, shape.h, put.width, put.height);
      int wrong = 0;
      for (LONG y = 0; y < put.height; ++y) {
        for (LONG x = 0; x < put.width; ++x) {
          // x and y are never negative here, so the casts to DWORD keep their values. A region of
          // zero width or height contains no pixel, and the whole copy must then be black.
          const bool inside = DWORD(x) >= r.x && DWORD(x) < r.x + r.width && DWORD(y) >= r.y &&
                              DWORD(y) < r.y + r.height;
          const BYTE* p = PixelAt(put.pixels, put.width, x, y);
          if (!(inside ? Is(p, kColour) : IsBlack(p))) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << "in the " << put.width << "x" << put.height << " copy";
    }
  }
}

TEST_F(CameraFeedTest, DamagedResizeSettingStillGivesThePicture) {
  camera.RequestSizes(0x1);
  std::vector<BYTE> frame = SolidFrame(640, 480, 3);
  for (int code : {-1, 5, 7, 1000, INT_MIN}) {
    SCOPED_TRACE(code);
    camera.Clear();
    state.m_nResize = code;
    EXPECT_NO_THROW(Send(Sink::Rgb24, frame, 640, 480));
    const auto puts = camera.Puts();
    ASSERT_EQ(puts.size(), 1u);
    // The picture covers columns 40 to 279, so (160, 90) is its middle and (20, 90) lies in the
    // left bar. Only these two points are checked, because the exact pixels may depend on the
    // scaling method.
    EXPECT_TRUE(Is(PixelAt(puts[0].pixels, 320, 160, 90), kColour));
    EXPECT_TRUE(IsBlack(PixelAt(puts[0].pixels, 320, 20, 90)));
  }
}

TEST_F(CameraFeedTest, DeviceIsLookedUpOnEveryFrameUntilFoundThenKept) {
  camera.RequestSizes(0x40);
  std::vector<BYTE> frame = SolidFrame(640, 480, 3);
  deviceInstalled = false;
  for (int i = 0; i < 3; ++i) Send(Sink::Rgb24, frame, 640, 480);
  EXPECT_EQ(lookups, 3);
  EXPECT_EQ(camera.PutCount(), 0u);
  EXPECT_EQ(state.m_pVirtualCamera.load(), nullptr);

  deviceInstalled = true;  // the device appears later
  for (int i = 0; i < 3; ++i) Send(Sink::Rgb24, frame, 640, 480);
  // Three lookups that failed plus one that succeeded; the two frames after that use the kept
  // pointer.
  EXPECT_EQ(lookups, 4);
  EXPECT_EQ(camera.PutCount(), 3u);
  EXPECT_EQ(state.m_pVirtualCamera.load(), &camera);
}

TEST_F(CameraFeedTest, ExceptionsInsideTheSinkDoNotReachTheStreamingThread) {
  // With two sizes requested, the exception comes from whichever put is made first. An exception
  // that left a thread's function would end the process, so the sink has to stop it.
  camera.RequestSizes(0x40 | 0x1);
  camera.throwOnPut = true;
  std::vector<BYTE> frame24 = SolidFrame(640, 480, 3);
  std::vector<BYTE> frame32 = SolidFrame(640, 480, 4);
  EXPECT_NO_THROW(Send(Sink::Rgb24, frame24, 640, 480));
  EXPECT_NO_THROW(Send(Sink::Rgb32, frame32, 640, 480));
}

// --- 32-bit frames ---------------------------------------------------------------------------------

TEST_F(CameraFeedTest, Rgb32FrameOfAStandardSizeArrivesPackedByteForByte) {
  camera.RequestSizes(0x1);
  std::vector<BYTE> frame(320 * 180 * 4);
  // 251 has no factor in common with 4, so the pattern doesn't line up with the pixels, and a
  // wrong stride or a shifted channel changes the result.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = BYTE(i % 251);
  Send(Sink::Rgb32, frame, 320, 180);

  const auto puts = camera.Puts();
  ASSERT_EQ(puts.size(), 1u);
  std::vector<BYTE> expected;
  // Keeps bytes 0 to 2 of each group of four. The end address is exclusive, and for the last pixel
  // i + 3 is still the index of an existing byte.
  for (std::size_t i = 0; i < frame.size(); i += 4) expected.insert(expected.end(), &frame[i], &frame[i + 3]);
  EXPECT_EQ(puts[0].pixels, expected);
}

TEST_F(CameraFeedTest, Rgb32SmallFrameIsPackedBeforeScaling) {
  // 3x2 pixels, each distinct, fourth byte 0x77; nearest neighbour into 320x180 puts the picture at x 25,
  // 270 wide, so each source pixel covers 90x90 destination pixels.
  const Bgr pixels[2][3] = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{11, 12, 13}, {14, 15, 16}, {17, 18, 19}}};
  std::vector<BYTE> frame;
  for (const auto& row : pixels) {
    for (const Bgr& p : row) frame.insert(frame.end(), {p.b, p.g, p.r, 0x77});
  }
  camera.RequestSizes(0x1);
  // Nearest neighbour copies source colours unblended, which is what lets the test expect exact
  // values.
  state.m_nResize = 0;
  Send(Sink::Rgb32, frame, 3, 2);
  const auto puts = camera.Puts();
  ASSERT_EQ(puts.size(), 1u);
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 3; ++column) {
      // Samples the middle of each 90x90 block: columns 70, 160 and 250, rows 45 and 135. That
      // keeps clear of the block edges, where rounding could pick the neighbour.
      EXPECT_TRUE(Is(PixelAt(puts[0].pixels, 320, 25 + 45 + 90 * column, 45 + 90 * row), pixels[row][column]))
          << "source pixel " << column << "," << row;
    }
  }
  // Column 24 is the last one left of the picture and 295 = 25 + 270 the first one right of it, so
  // a picture that is one column too wide on either side fails.
  EXPECT_TRUE(IsBlack(PixelAt(puts[0].pixels, 320, 24, 0)));
  EXPECT_TRUE(IsBlack(PixelAt(puts[0].pixels, 320, 295, 179)));
}

// --- What passes the sink: handshake, renaming, frames that cannot be used -----------------------------

TEST_F(CameraFeedTest, HandshakeAndFrameChecks) {
  enum class Bad { None, ZeroWidth, ZeroHeight, NegativeWidth, NullData, ZeroSize, OneByteShort };
  struct Case {
    const char* name;
    Sink sink;
    RecordStartState before;
    bool renaming;
    bool paused;
    Bad bad;
    RecordStartState after;
    bool signalled;
    bool delivered;
  };
  const auto I = RecordStartIdle, R = RecordStartRequested, S = RecordStarting;
  // The rows fix the order of the checks. An unusable frame must leave a request standing, and so
  // must renaming. A usable frame then turns Requested into Starting, signals the event and is
  // itself dropped, paused or not. The two sinks differ in one case: while Starting and paused,
  // the 24-bit sink drops frames and the 32-bit sink passes them.
  const Case cases[] = {
      {"idle: frames flow", Sink::Rgb24, I, false, false, Bad::None, I, false, true},
      {"idle 32-bit: frames flow", Sink::Rgb32, I, false, false, Bad::None, I, false, true},
      {"request is taken and the frame dropped", Sink::Rgb24, R, false, false, Bad::None, S, true, false},
      {"32-bit: request taken even when paused", Sink::Rgb32, R, false, true, Bad::None, S, true, false},
      {"renaming blocks the handshake", Sink::Rgb24, R, true, false, Bad::None, R, false, false},
      {"renaming drops frames", Sink::Rgb32, I, true, false, Bad::None, I, false, false},
      {"starting drops 24-bit frames", Sink::Rgb24, S, false, false, Bad::None, S, false, false},
      {"starting drops 24-bit frames while paused", Sink::Rgb24, S, false, true, Bad::None, S, false, false},
      {"starting drops 32-bit frames", Sink::Rgb32, S, false, false, Bad::None, S, false, false},
      {"starting passes 32-bit frames while paused", Sink::Rgb32, S, false, true, Bad::None, S, false, true},
      {"zero width changes nothing", Sink::Rgb24, R, false, false, Bad::ZeroWidth, R, false, false},
      {"zero height changes nothing", Sink::Rgb32, R, false, false, Bad::ZeroHeight, R, false, false},
      {"negative width changes nothing", Sink::Rgb24, R, false, false, Bad::NegativeWidth, R, false, false},
      {"null data changes nothing", Sink::Rgb24, R, false, false, Bad::NullData, R, false, false},
      {"size 0 changes nothing", Sink::Rgb32, R, false, false, Bad::ZeroSize, R, false, false},
      {"short 24-bit frame changes nothing", Sink::Rgb24, R, false, false, Bad::OneByteShort, R, false, false},
      {"short 32-bit frame changes nothing", Sink::Rgb32, R, false, false, Bad::OneByteShort, R, false, false},
      {"short 24-bit frame is dropped", Sink::Rgb24, I, false, false, Bad::OneByteShort, I, false, false},
      {"short 32-bit frame is dropped", Sink::Rgb32, I, false, false, Bad::OneByteShort, I, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    camera.Clear();
    camera.RequestSizes(0x40);
    // All cases share one FeedState, so an event left set by an earlier case would pass for a
    // signal from this one.
    state.m_hRecordStartEvent.Reset();
    state.m_nRecordStart = c.before;
    state.m_bRenaming = c.renaming;
    state.m_bPaused = c.paused;

    const int bytesPerPixel = c.sink == Sink::Rgb24 ? 3 : 4;
    // The buffer always has its full, correct size; the switch below falsifies only the arguments
    // that describe it.
    std::vector<BYTE> frame = SolidFrame(640, 480, bytesPerPixel);
    LONG w = 640, h = 480;
    BYTE* data = frame.data();
    int size = int(frame.size());
    switch (c.bad) {
      case Bad::None: break;
      case Bad::ZeroWidth: w = 0; break;
      case Bad::ZeroHeight: h = 0; break;
      case Bad::NegativeWidth: w = -640; break;
      case Bad::NullData: data = nullptr; break;
      case Bad::ZeroSize: size = 0; break;
      // 921599 instead of 921600 bytes at 24 bits, or 1228799 instead of 1228800 at 32 bits: the
      // smallest shortfall there is.
      case Bad::OneByteShort: size -= 1; break;
    }
    Send(c.sink, data, size, w, h);

    EXPECT_EQ(state.m_nRecordStart.load(), c.after);
    EXPECT_EQ(state.m_hRecordStartEvent.Check(), c.signalled);
    // The 640x480 frame matches the single requested size, so a delivered frame is exactly one
    // put.
    EXPECT_EQ(camera.PutCount(), c.delivered ? 1u : 0u);
  }
}

// The UI's 5-second wait ends just as a frame arrives. Whichever of the two acts first, frames must flow
// again once the UI has given up.
TEST_F(CameraFeedTest, TimeOutRaceNeverLeavesFramesDropped) {
  camera.RequestSizes(0x40);
  std::vector<BYTE> frame = SolidFrame(640, 480, 3);
  // Both orders are replayed on one thread, which makes each outcome of the race certain instead
  // of a matter of timing.
  for (bool frameFirst : {true, false}) {
    SCOPED_TRACE(frameFirst ? "frame takes the request, then the UI gives up" : "UI gives up, then the frame");
    camera.Clear();
    state.m_nRecordStart = RecordStartRequested;  // the UI asked and is waiting
    if (frameFirst) {
      Send(Sink::Rgb24, frame, 640, 480);
      EXPECT_EQ(state.m_nRecordStart.load(), RecordStarting);
      // The state is already Starting here, so giving up has to undo that as well as a request
      // nobody took. If only Requested went back to Idle, 24-bit frames would stay dropped.
      AbandonRecordStart(state);
    } else {
      AbandonRecordStart(state);
      Send(Sink::Rgb24, frame, 640, 480);  // a plain frame now: it flows
      EXPECT_EQ(camera.PutCount(), 1u);
    }
    EXPECT_EQ(state.m_nRecordStart.load(), RecordStartIdle);
    // In the second order one frame has been counted already; clearing makes the final count speak
    // for the last frame alone.
    camera.Clear();
    Send(Sink::Rgb24, frame, 640, 480);
    EXPECT_EQ(camera.PutCount(), 1u);
  }
}

TEST_F(CameraFeedTest, RecordStartWithoutFramesTimesOutAndFramesFlowAfterwards) {
  camera.RequestSizes(0x40);
  state.m_hRecordStartEvent.Set();  // left over from an earlier handshake: not an answer
  // No other thread sends frames, so the 20 ms must run out. Unless the old signal is cleared
  // before the wait, the call would return true at once.
  EXPECT_FALSE(RequestRecordStart(state, 20));
  EXPECT_EQ(state.m_nRecordStart.load(), RecordStartIdle);
  std::vector<BYTE> frame = SolidFrame(640, 480, 3);
  Send(Sink::Rgb24, frame, 640, 480);
  EXPECT_EQ(camera.PutCount(), 1u);
}

// A streaming thread that sends small frames until told to stop.
class Feeder {
 public:
  // The thread starts in the constructor body, after all members are initialised. It holds a
  // reference to the state, so a Feeder must end before the FeedState does; as a local of a test
  // body it ends before the fixture.
  Feeder(FeedState& state, std::chrono::microseconds pause) : m_frame(SolidFrame(320, 180, 3)) {
    m_thread = std::thread([this, &state, pause] {
      while (!m_stop.load()) {
        SIZE frameSize{320, 180};
        FrameSinkRGB24(&state, 0.0, m_frame.data(), int(m_frame.size()), &frameSize, 30);
        std::this_thread::sleep_for(pause);
      }
    });
  }
  ~Feeder() { Stop(); }
  // May be called more than once: after the first join the thread is no longer joinable, so the
  // destructor's call does nothing further. Once it returns, no sink call from this thread is
  // running.
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::vector<BYTE> m_frame;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

TEST_F(CameraFeedTest, RecordStartHoldsFramesUntilFinished) {
  camera.RequestSizes(0x1);
  camera.keepPixels = false;
  Feeder feeder(state, std::chrono::milliseconds(1));
  // A failed assertion leaves the test at this point, and the Feeder's destructor still stops and
  // joins the thread.
  ASSERT_TRUE(RequestRecordStart(state, 60000));  // generous: only "a frame came"
  // While the recorder is being built, nothing reaches the device.
  const std::size_t before = camera.PutCount();
  // With a pause of about 1 ms between frames, this gives the feeder time for up to some twenty
  // attempts, all of which must be dropped.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(camera.PutCount(), before);

  FinishRecordStart(state);
  // Polls for the first new frame instead of sleeping a fixed time; the deadline only keeps a
  // broken sink from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (camera.PutCount() == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(camera.PutCount(), before);
}

TEST_F(CameraFeedTest, ManyShortHandshakesAgainstAStreamingThreadEndWithFramesFlowing) {
  camera.RequestSizes(0x1);
  camera.keepPixels = false;
  Feeder feeder(state, std::chrono::microseconds(100));
  int answered = 0;
  for (int i = 0; i < 300; ++i) {
    // Waits of 0, 1 and 2 ms against frames about 0.1 ms apart bring the timeout and the answer
    // close together. An answered request must be finished here; one that timed out has already
    // put the state back to Idle.
    if (RequestRecordStart(state, DWORD(i % 3))) {
      ++answered;
      FinishRecordStart(state);
    }
  }
  // The feeder has to be stopped before the checks, or its own frames would be added to the single
  // put expected below.
  feeder.Stop();
  EXPECT_EQ(state.m_nRecordStart.load(), RecordStartIdle);
  camera.Clear();
  std::vector<BYTE> frame = SolidFrame(320, 180, 3);
  Send(Sink::Rgb24, frame, 320, 180);
  EXPECT_EQ(camera.PutCount(), 1u);
  // Recorded but not asserted, because how many requests get an answer depends on the scheduler.
  RecordProperty("answered", answered);
}

// --- Publishing in the shared frame section ----------------------------------------------------------

// Gives this test process shm names of its own and removes them at the end.
class CameraFeedSectionTest : public CameraFeedTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. The prefix is set
    // before the mutex is opened so that the mutex gets such a name too.
    setenv("ORNVIS_SHM_PREFIX", ("ornfeed_" + std::to_string(getpid()) + "_").c_str(), 1);
    ASSERT_TRUE(OpenFrameMutex(state.m_section));
  }
  void TearDown() override {
    CloseFrameSection(state.m_section);
    // shm_unlink removes just the name, and the memory lives on while it is mapped, so the section
    // is closed as well. The results are ignored because a test that published nothing may have no
    // data object to remove.
    shm_unlink(ShmObjectName("OrnFilterData").c_str());
    shm_unlink(ShmObjectName("OrnFilterMutex").c_str());
  }
};

TEST_F(CameraFeedSectionTest, Rgb32FrameIsPublishedPacked) {
  // Publishing needs a consumer; the tray preview is enough.
  state.m_bTrayPreview = true;
  state.m_nResize = 3;
  std::vector<BYTE> frame;
  // Pixel p holds 10p + 1, 10p + 2 and 10p + 3, then 0x77. Every colour byte is unique, so the
  // expected list exposes any lost, repeated or reordered byte.
  for (BYTE p = 0; p < 6; ++p) frame.insert(frame.end(), {BYTE(10 * p + 1), BYTE(10 * p + 2), BYTE(10 * p + 3), 0x77});
  Send(Sink::Rgb32, frame, 3, 2);

  CFrameSectionReader reader;
  SectionFrame published;
  ASSERT_EQ(reader.Read(published), CFrameSectionReader::Result::NewFrame);
  EXPECT_EQ(published.width, 3);
  EXPECT_EQ(published.height, 2);
  EXPECT_EQ(published.interpolation, 3);
  const std::vector<BYTE> expected = {1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 32, 33, 41, 42, 43, 51, 52, 53};
  EXPECT_EQ(published.pixels, expected);
}

TEST_F(CameraFeedSectionTest, PublishedOnlyWithAConsumerAndNotDuringTheHandshake) {
  struct Case {
    const char* name;
    bool tray, record, broadcast;
    RecordStartState handshake;
    bool published;
  };
  // A frame is published when at least one of the three consumers is on and the handshake is idle.
  // The Requested and Starting rows each have a consumer, so only the handshake can be what holds
  // their frame back.
  const Case cases[] = {
      {"no consumer", false, false, false, RecordStartIdle, false},
      {"request answered instead", true, false, false, RecordStartRequested, false},
      {"recorder being built", false, true, false, RecordStarting, false},
      {"tray preview", true, false, false, RecordStartIdle, true},
      {"recording", false, true, false, RecordStartIdle, true},
      {"broadcasting", false, false, true, RecordStartIdle, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the section of the previous case, whose frame could otherwise be read as this one's.
    // The mutex stays open for the whole test.
    CloseFrameSection(state.m_section);
    shm_unlink(ShmObjectName("OrnFilterData").c_str());
    state.m_bTrayPreview = c.tray;
    state.m_bRecordActive = c.record;
    state.m_bBroadcastActive = c.broadcast;
    state.m_nRecordStart = c.handshake;
    state.m_nResize = 99;  // a damaged setting is not handed on to the readers
    std::vector<BYTE> frame = SolidFrame(64, 48, 3);
    Send(Sink::Rgb24, frame, 64, 48);

    CFrameSectionReader reader;
    SectionFrame published;
    const auto result = reader.Read(published);
    // Any result other than NewFrame counts as not published; the test doesn't distinguish between
    // the reasons.
    EXPECT_EQ(result == CFrameSectionReader::Result::NewFrame, c.published);
    if (c.published) {
      EXPECT_EQ(published.pixels, frame);
      // The damaged 99 must arrive as 0, while the valid 3 in Rgb32FrameIsPublishedPacked arrives
      // unchanged.
      EXPECT_EQ(published.interpolation, 0);
    }
  }
}

}  // namespace
