// The picture-in-picture mixer driven by one thread: second frames through its callbacks, main frames
// straight through Transform. Buffers are exactly as large as their frames, so a copy or a draw past a
// frame shows up under the address sanitizer.
#include "filters/insetmix/InsetmixTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/MediaSample.h"
#include "tests/filters/insetmix/InsetmixTestKit.h"
#include "tests/platform/dshow/kit/TestMediaTypes.h"

namespace {

// Checks what the mixer accepts, what it draws and what it reports, with a fixture that holds one
// mixer and the main picture its connected type calls for. Most drawing tests share an order of
// calls: set the inset rectangle, connect both pins, send one main frame to place the inset, feed
// second frames, then send another main frame and look at its pixels. Second frames fed before
// that first main frame are not drawn, so the order matters. Tests that loop over cases and need a
// clean state swap the mixer by calling TearDown and SetUp themselves.
VIDEOINFOHEADER* Header(CMediaType& mt) { return reinterpret_cast<VIDEOINFOHEADER*>(mt.Format()); }

class InsetmixTest : public ::testing::Test {
 protected:
  // Looping tests call this again right after TearDown. TearDown releases the mixer but leaves the
  // old pointer in m_mix, so the two must stay paired: a second TearDown without a SetUp between
  // would release the same reference twice.
  void SetUp() override { m_mix = NewMixer(); }
  void TearDown() override {
    if (m_mix != nullptr) m_mix->Release();
  }

  // Keeps the uniform main picture in m_main, both as the input of later main frames and as the
  // expected output wherever no inset may show.
  void Connect(int bits, int width = W, int height = H) { m_main = ConnectMixer(m_mix, bits, width, height); }
  // An outputBytes below 0 makes the output buffer as long as the input; other values set its
  // length in bytes.
  Picture MainFrame(const Picture& input, long outputBytes = -1) { return TransformFrame(m_mix, input, outputBytes); }
  Picture MainFrame() { return MainFrame(m_main); }

  CInsetmixTransform* Filter() { return FilterOf(m_mix); }

  // Holds the one reference NewMixer returned. Filter() gives the same object as its class,
  // without a reference of its own.
  IInsetmix* m_mix = nullptr;
  Picture m_main;
};

RECT Rect(int left, int top, int width, int height) { return RECT{left, top, left + width, top + height}; }
}  // namespace

TEST_F(InsetmixTest, TakesBottomUpRgbFramesWithAWholeVideoInfoBlock) {
  CMediaType yuy2 = MakeVideoType(Rgb(24, W, H));
  yuy2.SetSubtype(&MEDIASUBTYPE_YUY2);
  CMediaType otherFormat = MakeVideoType(Rgb(24, W, H));
  otherFormat.SetFormatType(&FORMAT_VideoInfo2);
  CMediaType topDown = MakeVideoType(Rgb(32, W, H));
  // In a bitmap header a negative height means the top line is stored first.
  Header(topDown)->bmiHeader.biHeight = -H;
  CMediaType noHeight = MakeVideoType(Rgb(32, W, H));
  Header(noHeight)->bmiHeader.biHeight = 0;
  CMediaType noWidth = MakeVideoType(Rgb(24, W, H));
  Header(noWidth)->bmiHeader.biWidth = 0;
  CMediaType shortBlock = MakeVideoType(Rgb(24, W, H));
  // One byte less than the 88 of a VIDEOINFOHEADER, so reading the whole structure would run past
  // the block.
  shortBlock.ReallocFormatBuffer(87);
  CMediaType noBlock = MakeVideoType(Rgb(24, W, H));
  noBlock.ResetFormatBuffer();
  CMediaType huge = MakeVideoType(Rgb(32, W, H));
  // 40000 x 40000 x 4 is 6,400,000,000 bytes, more than a 32-bit length can hold. A size computed
  // in 32 bits would wrap and could look acceptable.
  Header(huge)->bmiHeader.biWidth = 40000;
  Header(huge)->bmiHeader.biHeight = 40000;
  struct Case {
    const char* what;
    const CMediaType* type;
    HRESULT expected;
  };
  const CMediaType rgb24 = MakeVideoType(Rgb(24, W, H)), rgb32 = MakeVideoType(Rgb(32, W, H));
  const Case cases[] = {
      {"rgb24", &rgb24, S_OK},
      {"rgb32", &rgb32, S_OK},
      {"yuy2", &yuy2, VFW_E_TYPE_NOT_ACCEPTED},
      {"another format type", &otherFormat, VFW_E_TYPE_NOT_ACCEPTED},
      {"top-down", &topDown, VFW_E_TYPE_NOT_ACCEPTED},
      {"height 0", &noHeight, VFW_E_TYPE_NOT_ACCEPTED},
      {"width 0", &noWidth, VFW_E_TYPE_NOT_ACCEPTED},
      {"format block of 87 bytes", &shortBlock, VFW_E_TYPE_NOT_ACCEPTED},
      {"no format block", &noBlock, VFW_E_TYPE_NOT_ACCEPTED},
      {"frames larger than a buffer can be", &huge, VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Filter()->CheckInputType(c.type), c.expected) << c.what;
    // Setting a type has to refuse what checking refuses, so a caller that skips the check cannot
    // bring in a bad type.
    EXPECT_EQ(Filter()->SetMediaType(PINDIR_INPUT, c.type), c.expected) << "set: " << c.what;
  }
}

TEST_F(InsetmixTest, OutputMustDescribeTheInputFramesExactly) {
  const CMediaType in24 = MakeVideoType(Rgb(24, W, H));
  const CMediaType in32 = MakeVideoType(Rgb(32, W, H));
  const CMediaType otherSize = MakeVideoType(Rgb(24, W, H + 2));
  CMediaType yuy2 = MakeVideoType(Rgb(24, W, H));
  yuy2.SetSubtype(&MEDIASUBTYPE_YUY2);
  EXPECT_EQ(Filter()->CheckTransform(&in24, &in24), S_OK);
  EXPECT_EQ(Filter()->CheckTransform(&in32, &in32), S_OK);
  // A 32-bit output over 24-bit input buffers would have the inset drawn a quarter past their end.
  EXPECT_EQ(Filter()->CheckTransform(&in24, &in32), VFW_E_TYPE_NOT_ACCEPTED);
  // The other direction is refused too: the mixer does not convert main frames, so both sides must
  // have the same pixel size.
  EXPECT_EQ(Filter()->CheckTransform(&in32, &in24), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(Filter()->CheckTransform(&in24, &otherSize), VFW_E_TYPE_NOT_ACCEPTED);
  // Two equal types are not enough; the input type has to be acceptable by itself.
  EXPECT_EQ(Filter()->CheckTransform(&yuy2, &yuy2), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST_F(InsetmixTest, BitCountAndOutputTypeFollowTheTypeSetNotTheLastOneChecked) {
  EXPECT_EQ(m_mix->GetBitCount(), 0) << "before the input is connected";
  CMediaType offered;
  // Asking for the output type before any input is set still succeeds and yields a full-size
  // format block, whose last byte must read 0.
  ASSERT_EQ(Filter()->GetMediaType(0, &offered), S_OK);
  EXPECT_EQ(offered.FormatLength(), sizeof(VIDEOINFOHEADER));
  EXPECT_EQ(offered.Format()[sizeof(VIDEOINFOHEADER) - 1], 0);

  const CMediaType set = MakeVideoType(Rgb(24, W, H));
  ASSERT_EQ(Filter()->SetMediaType(PINDIR_INPUT, &set), S_OK);
  const CMediaType askedLater = MakeVideoType(Rgb(32, 320, 240));
  // A successful check must leave no trace: the bit count stays 24 and the offered type stays the
  // 24-bit one, although a 32-bit type of 320 x 240 was just found acceptable.
  ASSERT_EQ(Filter()->CheckInputType(&askedLater), S_OK);
  EXPECT_EQ(m_mix->GetBitCount(), 24);
  ASSERT_EQ(Filter()->GetMediaType(0, &offered), S_OK);
  EXPECT_TRUE(offered == set);
  // One output type is offered, at position 0. A position past it ends the enumeration with a
  // success code, while a negative one is an error.
  EXPECT_EQ(Filter()->GetMediaType(1, &offered), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(Filter()->GetMediaType(-1, &offered), E_INVALIDARG);

  const CMediaType set32 = MakeVideoType(Rgb(32, W, H));
  ASSERT_EQ(Filter()->SetMediaType(PINDIR_INPUT, &set32), S_OK);
  EXPECT_EQ(m_mix->GetBitCount(), 32);
}

TEST_F(InsetmixTest, NoOutputBuffersBeforeTheInputIsConnected) {
  // In the DirectShow base classes a transform filter creates its pins on the first GetPin call,
  // so this comes before the buffer question, which concerns the input pin's connection.
  ASSERT_NE(Filter()->GetPin(0), nullptr);
  ALLOCATOR_PROPERTIES props{};
  // The allocator is null, so the refusal has to come before the allocator is used.
  EXPECT_EQ(Filter()->DecideBufferSize(nullptr, &props), E_UNEXPECTED);
}

TEST_F(InsetmixTest, SecondPictureLandsTopDownAtItsRectangleAndIsNotFlipped) {
  struct Case {
    int bits;
    RECT rect;
  };
  const Case cases[] = {
      {24, Rect(8, 10, 16, 12)},          {32, Rect(8, 10, 16, 12)}, {24, Rect(0, 0, 16, 12)},
      {32, Rect(W - 16, H - 12, 16, 12)}, {24, Rect(30, 5, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits at " + std::to_string(c.rect.left) + "," + std::to_string(c.rect.top));
    TearDown();
    SetUp();
    // The second picture is made exactly as large as the rectangle, so nothing is scaled and
    // single corner pixels can be compared exactly.
    const int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
    m_mix->SetInsetRect(c.rect);
    Connect(c.bits);
    MainFrame();  // the first main frame places the inset
    Picture second = Uniform(w, h, c.bits / 8, kGreen);
    second.Set(w - 1, h - 1, kBlue);  // bottom right, drawn before the top left in case they are one pixel
    second.Set(0, 0, kRed);
    if (c.bits == 24)
      Feed24(m_mix, second);
    else
      Feed32(m_mix, second);

    Picture out = MainFrame();
    const LONG left = c.rect.left, top = c.rect.top;
    EXPECT_EQ(out.At(left, top), kRed) << "the second frame's top left";
    // In the 1 x 1 case red has overwritten blue in the only pixel, so there is no separate bottom
    // right corner to look at.
    if (w > 1) {
      EXPECT_EQ(out.At(left + w - 1, top + h - 1), kBlue) << "its bottom right";
    }
    // A pixel that is neither on the first nor the last row or column exists from 3 x 3 upwards.
    if (w > 2 && h > 2) {
      EXPECT_EQ(out.At(left + 1, top + 1), kGreen);
    }
    // The neighbours just outside the inset must keep the main colour. Each check is skipped where
    // the inset touches that edge: at Rect(48, 36, 16, 12), top + h is 48, which is already past
    // the last line.
    if (left > 0) {
      EXPECT_EQ(out.At(left - 1, top), kMainColour);
    }
    if (top > 0) {
      EXPECT_EQ(out.At(left, top - 1), kMainColour);
    }
    if (top + h < H) {
      EXPECT_EQ(out.At(left, top + h), kMainColour);
    }
  }
}

TEST_F(InsetmixTest, SecondFramesFromBeforeTheFirstMainFrameAreNeverDrawn) {
  m_mix->SetInsetRect(Rect(0, 0, 8, 8));
  Feed24(m_mix, Uniform(8, 8, 3, kRed));  // before the output is connected
  Connect(24);
  Feed24(m_mix, Uniform(8, 8, 3, kRed));  // connected, before the first main frame
  EXPECT_EQ(MainFrame().bytes, m_main.bytes) << "first main frame";
  // A second main frame is sent because an image kept by mistake could also turn up one frame
  // late.
  EXPECT_EQ(MainFrame().bytes, m_main.bytes) << "second main frame";
  Feed24(m_mix, Uniform(8, 8, 3, kBlue));
  EXPECT_EQ(MainFrame().At(0, 0), kBlue);
}

TEST_F(InsetmixTest, AtMostAFifthOfASecondOfSecondFramesWaitsAndTheLastIsDrawnAgain) {
  struct Case {
    int fps;
    int fed;                    // second frames 1..fed, all before the next main frame
    std::vector<int> expected;  // the frame drawn into each following main frame (0: none)
  };
  // The limit is the rate divided by 5, rounded down, and the oldest images go first. At 25, five
  // may wait, so of 8 fed the images 4 to 8 remain; at 9 it is one, image 3. At 4 the limit is 0
  // and at -5 it is below 0, so nothing is drawn. Each main frame moves on by one image until the
  // last, which then repeats.
  const Case cases[] = {
      {4, 3, {0, 0, 0}},
      {5, 3, {3, 3, 3}},
      {9, 3, {3, 3}},
      {10, 3, {2, 3, 3}},
      {25, 8, {4, 5, 6, 7, 8, 8, 8}},
      {30, 8, {3, 4, 5, 6, 7, 8, 8}},
      {-5, 2, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    TearDown();
    SetUp();
    m_mix->SetFrameRate(c.fps);
    // The rate is reported back as it was set, even a negative one.
    EXPECT_EQ(m_mix->GetFrameRate(), c.fps);
    m_mix->SetInsetRect(Rect(4, 4, 8, 8));
    Connect(24);
    MainFrame();
    // The images are 16 x 16 for an 8 x 8 inset, so they are scaled. One grey level fills each
    // image, so the level survives scaling and tells which image was drawn.
    for (int id = 1; id <= c.fed; ++id) Feed24(m_mix, Uniform(16, 16, 3, Grey(id)));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const Colour drawn = MainFrame().At(5, 5);
      EXPECT_EQ(drawn, c.expected[i] == 0 ? kMainColour : Grey(c.expected[i])) << "main frame " << i;
    }
  }
}

TEST_F(InsetmixTest, AFrameRateLoweredWhileImagesWaitCatchesUpToTheNewest) {
  m_mix->SetInsetRect(Rect(4, 4, 8, 8));
  Connect(32);
  MainFrame();
  for (int id = 1; id <= 4; ++id) Feed24(m_mix, Uniform(8, 8, 3, Grey(id)));
  // Lowered after the images were queued: at rate 5 one image may wait, so the next main frame has
  // to pass over images 1 to 3 instead of working through them.
  m_mix->SetFrameRate(5);
  EXPECT_EQ(MainFrame().At(5, 5), Grey(4));
  EXPECT_EQ(MainFrame().At(5, 5), Grey(4));
}

TEST_F(InsetmixTest, SecondFramesTakeTheMainVideosPixelFormat) {
  using Feed = void (*)(IInsetmix*, Picture);
  struct Case {
    const char* what;
    int mainBits;
    Feed feed;
    int secondChannels;
  };
  const Case cases[] = {
      {"24-bit second frames into RGB32", 32, Feed24, 3},
      {"32-bit second frames into RGB24", 24, Feed32, 4},
      {"32-bit frames from a frame tap into RGB24", 24, Feed32FromTap, 4},
      {"24-bit into RGB24", 24, Feed24, 3},
      {"32-bit into RGB32", 32, Feed32, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    m_mix->SetInsetRect(Rect(10, 10, 12, 12));
    Connect(c.mainBits);
    MainFrame();
    // The second frame has the inset's size, so the checks below concern the change of pixel
    // format and not scaling.
    c.feed(m_mix, Uniform(12, 12, c.secondChannels, kRed));
    const Picture out = MainFrame();
    EXPECT_EQ(out.At(10, 10), kRed);
    // The rectangle ends before 22, so (21, 21) is its last pixel and (22, 22), checked below, the
    // first one diagonally outside.
    EXPECT_EQ(out.At(21, 21), kRed);
    if (c.mainBits == 32) {
      // A widened pixel's fourth byte is 0; a 32-bit second frame keeps its own.
      EXPECT_EQ(out.Pixel(15, 15)[3], c.secondChannels == 3 ? 0 : kSecondX);
      EXPECT_EQ(out.Pixel(9, 15)[3], kMainX) << "outside the inset";
    }
    EXPECT_EQ(out.At(9, 10), kMainColour);
    EXPECT_EQ(out.At(22, 22), kMainColour);
  }
}

TEST_F(InsetmixTest, ARectangleThatDoesNotFitTheFrameIsClippedOrSkipped) {
  struct Case {
    const char* what;
    RECT rect;
  };
  // What remains visible differs by case: {56, 42, 80, 62} leaves 8 x 6 pixels in the bottom right
  // corner, {-10, -6, 10, 10} leaves 10 x 10 in the top left, and the rectangle around the frame
  // covers all of it. The last four leave nothing. Near the int limits, adding to an edge in 32
  // bits would overflow.
  const Case cases[] = {
      {"past the right and bottom edges", Rect(W - 8, H - 6, 24, 20)},
      {"before the left and top edges", Rect(-10, -6, 20, 16)},
      {"around the whole frame", Rect(-4, -4, W + 8, H + 8)},
      {"of a larger frame size", Rect(600, 400, 160, 120)},
      {"empty", Rect(10, 10, 0, 0)},
      {"inverted", RECT{30, 30, 10, 10}},
      {"near the int limits", RECT{0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFFF, 0x7FFFFFFF}},
  };
  for (int bits : {24, 32}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(bits) + " bits");
      TearDown();
      SetUp();
      m_mix->SetInsetRect(c.rect);
      Connect(bits);
      MainFrame();
      Feed24(m_mix, Uniform(40, 30, 3, kBlue));
      const Picture out = MainFrame();
      // Whole buffers are compared, so a stray pixel anywhere fails, and with 32 bits so does a
      // wrong fourth byte: 0 inside the inset, kMainX outside. The uniform blue makes the result
      // independent of how the 40 x 30 picture is scaled.
      EXPECT_EQ(out.bytes, Painted(m_main, c.rect, kBlue).bytes);
    }
  }
}

TEST_F(InsetmixTest, MainFramesAreCopiedNoFurtherThanEitherBuffer) {
  Connect(24);
  const size_t frameBytes = m_main.bytes.size();
  struct Case {
    const char* what;
    size_t inputBytes;
  };
  // Padded rows or a converter the connect put upstream make the input longer than our output buffers.
  const Case cases[] = {{"longer input", frameBytes + 4 * H}, {"shorter input", frameBytes / 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Picture input = m_main;
    input.bytes.resize(c.inputBytes);
    // The values run through all 256 byte values before they repeat, so a copy shifted by a few
    // bytes does not match.
    for (size_t i = 0; i < input.bytes.size(); ++i) input.bytes[i] = static_cast<BYTE>(i * 7);
    Sample in(input.bytes);
    Sample out(std::vector<BYTE>(frameBytes, 0xEE));
    // Transform is called directly because the test needs the output sample's data length, which
    // MainFrame does not return.
    ASSERT_EQ(Filter()->Transform(in.sample.get(), out.sample.get()), S_OK);
    const size_t copied = std::min(c.inputBytes, frameBytes);
    // The output's data length has to shrink with a short input; otherwise the next filter would
    // take stale buffer contents for picture data.
    EXPECT_EQ(out.sample->GetActualDataLength(), static_cast<LONG>(copied));
    EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.begin() + static_cast<long>(copied), input.bytes.begin()));
  }
}

TEST_F(InsetmixTest, AnOutputBufferSmallerThanAFrameGetsNoInset) {
  m_mix->SetInsetRect(Rect(0, 0, 16, 12));  // the top lines: the end of the buffer
  Connect(32);
  MainFrame();
  Feed24(m_mix, Uniform(16, 12, 3, kRed));
  // Half of 12288 bytes is 6144, the lower 24 lines. The inset's 12 lines are stored from byte 36
  // x 256 = 9216 on, entirely past that end, so drawing them would write outside the buffer.
  const long half = static_cast<long>(m_main.bytes.size() / 2);
  const Picture out = MainFrame(m_main, half);
  EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.end(), m_main.bytes.begin()));
}

TEST_F(InsetmixTest, SampleTimesAndFlagsGoOverAndAnUntimedFrameStaysUntimed) {
  Connect(24);
  Sample in(m_main.bytes), out(m_main.bytes);
  REFERENCE_TIME start = 400000, stop = 800000;
  LONGLONG mediaStart = 10, mediaStop = 11;
  in.sample->SetTime(&start, &stop);
  in.sample->SetMediaTime(&mediaStart, &mediaStop);
  in.sample->SetSyncPoint(TRUE);
  in.sample->SetDiscontinuity(TRUE);
  ASSERT_EQ(Filter()->Transform(in.sample.get(), out.sample.get()), S_OK);
  // Clears the variables, so the values read back can only come from the output sample.
  start = stop = mediaStart = mediaStop = 0;
  EXPECT_EQ(out.sample->GetTime(&start, &stop), S_OK);
  EXPECT_EQ(start, 400000);
  EXPECT_EQ(stop, 800000);
  EXPECT_EQ(out.sample->GetMediaTime(&mediaStart, &mediaStop), S_OK);
  EXPECT_EQ(mediaStart, 10);
  EXPECT_EQ(out.sample->IsSyncPoint(), S_OK);
  EXPECT_EQ(out.sample->IsDiscontinuity(), S_OK);
  // Preroll was not set on the input, so it must not appear on the output along with the two flags
  // that were.
  EXPECT_EQ(out.sample->IsPreroll(), S_FALSE);

  Sample untimed(m_main.bytes);
  // The output sample is reused on purpose: it still carries the first frame's times and sync
  // point, as a recycled buffer would, and Transform has to remove them when the input has none.
  ASSERT_EQ(Filter()->Transform(untimed.sample.get(), out.sample.get()), S_OK);
  EXPECT_EQ(out.sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_NE(out.sample->GetMediaTime(&mediaStart, &mediaStop), S_OK);
  EXPECT_EQ(out.sample->IsSyncPoint(), S_FALSE);
}

TEST_F(InsetmixTest, SecondFramesShorterThanTheirSizeAreDropped) {
  m_mix->SetInsetRect(Rect(0, 0, 16, 12));
  Connect(32);
  MainFrame();
  IInsetmix* mix = m_mix;
  void* context = mix->GetCallbackContext();
  struct Case {
    const char* what;
    std::function<void()> feed;
  };
  // Each buffer is exactly as long as the call says, so a read of the size the frame claims runs past it.
  Picture frame32 = Uniform(16, 12, 4, kRed);
  Picture frame24 = Uniform(16, 12, 3, kRed);
  const Case cases[] = {
      {"32-bit, one byte short of the set size",
       [&] {
         mix->SetSourceSize(16, 12);
         // 16 x 12 x 4 is 768 bytes, and 767 are passed.
         std::vector<BYTE> data(frame32.bytes.begin(), frame32.bytes.end() - 1);
         mix->GetCallback32()(context, 0, data.data(), static_cast<LONG>(data.size()));
       }},
      {"32-bit, the second source negotiated a larger size than the one set",
       [&] {
         // The set size asks for 32 x 24 x 4 = 3072 bytes, but the buffer holds 768.
         mix->SetSourceSize(32, 24);
         mix->GetCallback32()(context, 0, frame32.bytes.data(), static_cast<LONG>(frame32.bytes.size()));
       }},
      {"32-bit, no source size set",
       [&] {
         mix->SetSourceSize(0, 0);
         mix->GetCallback32()(context, 0, frame32.bytes.data(), static_cast<LONG>(frame32.bytes.size()));
       }},
      {"32-bit, negative source size",
       [&] {
         // Both signs cancel out: -16 x -12 x 4 is 768, exactly the length passed. A test of the
         // product alone would let this through, so the sign of each dimension counts.
         mix->SetSourceSize(-16, -12);
         mix->GetCallback32()(context, 0, frame32.bytes.data(), static_cast<LONG>(frame32.bytes.size()));
       }},
      {"24-bit, one byte short of its frame size",
       [&] {
         SIZE size{16, 12};
         std::vector<BYTE> data(frame24.bytes.begin(), frame24.bytes.end() - 1);
         mix->GetCallback24()(context, 0, data.data(), static_cast<int>(data.size()), &size, 25);
       }},
      {"24-bit without a frame size",
       [&] {
         mix->GetCallback24()(context, 0, frame24.bytes.data(), static_cast<int>(frame24.bytes.size()), nullptr, 25);
       }},
      {"24-bit without data",
       [&] {
         SIZE size{16, 12};
         // The length and the size agree here, so the null pointer itself has to be noticed.
         mix->GetCallback24()(context, 0, nullptr, static_cast<int>(frame24.bytes.size()), &size, 25);
       }},
  };
  for (const Case& c : cases) {
    c.feed();
    // No valid second frame has arrived since the mixer was made, so there is no earlier picture
    // to draw again and the output must equal the main picture byte for byte.
    EXPECT_EQ(MainFrame().bytes, m_main.bytes) << c.what;
  }
  // Feed32 sets the source size to 16 x 12 again, which replaces the negative size left by an
  // earlier case.
  Feed32(mix, frame32);
  EXPECT_EQ(MainFrame().At(0, 0), kRed) << "a whole frame still comes through";
}

TEST_F(InsetmixTest, SecondFramesMayChangeTheirSizeWhileRunning) {
  m_mix->SetInsetRect(Rect(4, 4, 20, 16));
  Connect(32);  // 24-bit second frames are widened through the conversion buffer
  MainFrame();
  // Grows, shrinks and grows again, so a conversion buffer fitted to the 16 x 12 frame must be
  // large enough again for 48 x 36.
  const std::array<SIZE, 4> sizes = {SIZE{32, 24}, SIZE{48, 36}, SIZE{16, 12}, SIZE{48, 36}};
  BYTE id = 1;
  for (const SIZE& size : sizes) {
    SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
    Feed24(m_mix, Uniform(size.cx, size.cy, 3, Grey(id)));
    // The last pixel of the inset, whose edges are {4, 4, 24, 20}; it shows that frames larger and
    // smaller than the inset both fill it to the corner.
    EXPECT_EQ(MainFrame().At(23, 19), Grey(id));

    int width = 0, height = 0;
    // The size reported is that of the second frame as it was fed, not the inset's 20 x 16.
    EXPECT_TRUE(m_mix->GetSourceFrameSize(&width, &height));
    EXPECT_EQ(width, size.cx);
    EXPECT_EQ(height, size.cy);
    // The caller provides the memory: 3 bytes a pixel, although the main video has 4.
    std::vector<BYTE> copy(static_cast<size_t>(size.cx * size.cy * 3));
    EXPECT_EQ(m_mix->CopySourceFrame(copy.data()), 0);
    EXPECT_EQ(copy[0], id) << "the last frame's first byte";
    ++id;
  }
}

// The copy of the last second frame is 3 bytes a pixel whatever channel count the frame took in the mixer;
// every pixel here differs from its neighbours and in each channel, so a copy that keeps the fourth byte
// shows as shifted colours.
TEST_F(InsetmixTest, TheLastFrameIsCopiedAsBgrFromEitherChannelCount) {
  using Feed = void (*)(IInsetmix*, Picture);
  const struct {
    const char* what;
    int mainBits;
    Feed feed;
    int secondChannels;
  } cases[] = {
      {"24-bit frames widened for RGB32", 32, Feed24, 3},
      {"32-bit frames into RGB32", 32, Feed32, 4},
      {"32-bit frames narrowed for RGB24", 24, Feed32, 4},
      {"24-bit frames into RGB24", 24, Feed24, 3},
  };
  constexpr int kW = 7, kH = 5;  // odd sizes: no row is a whole number of 4-byte pixels of another
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    m_mix->SetInsetRect(Rect(0, 0, 8, 8));
    Connect(c.mainBits);
    MainFrame();
    Picture second = Uniform(kW, kH, c.secondChannels, kMainColour);
    std::vector<BYTE> expected;
    for (int y = kH - 1; y >= 0; --y) {  // stored bottom line first
      for (int x = 0; x < kW; ++x) {
        // The largest red value is 200 + 6 + 4 = 210, so no channel wraps.
        const Colour colour{static_cast<BYTE>(10 + x), static_cast<BYTE>(100 + y), static_cast<BYTE>(200 + x + y)};
        second.Set(x, y, colour);
        expected.insert(expected.end(), {colour.b, colour.g, colour.r});
      }
    }
    c.feed(m_mix, second);
    std::vector<BYTE> copy(expected.size());
    // No main frame is sent in between: the copy is available as soon as the second frame has been
    // fed.
    ASSERT_EQ(m_mix->CopySourceFrame(copy.data()), 0);
    EXPECT_EQ(copy, expected);
  }
}

TEST_F(InsetmixTest, NoSourceFrameToReportBeforeOneCame) {
  // Starts at -1, so the 0 expected below shows that the call writes the width even when it
  // reports failure.
  int width = -1, height = -1;
  EXPECT_FALSE(m_mix->GetSourceFrameSize(&width, &height));
  EXPECT_EQ(width, 0);
  // The two failures have their own codes: -2 without a main input type, -1 when connected but no
  // second frame has come. The first is returned with a null destination, so nothing may be
  // written before that check.
  EXPECT_EQ(m_mix->CopySourceFrame(nullptr), -2) << "before the main input is connected";
  Connect(24);
  std::vector<BYTE> buffer(16);
  EXPECT_EQ(m_mix->CopySourceFrame(buffer.data()), -1);
}

TEST_F(InsetmixTest, AnUnknownInterpolationCodeStillDrawsTheInset) {
  m_mix->SetInterpolation(99);
  m_mix->SetInsetRect(Rect(0, 0, 10, 10));
  Connect(24);
  MainFrame();
  // 20 x 20 into a 10 x 10 inset forces scaling, so the unknown code is really put to use. The
  // picture is all red, so the result does not depend on which method is used in its place.
  Feed24(m_mix, Uniform(20, 20, 3, kRed));
  EXPECT_EQ(MainFrame().At(5, 5), kRed);
}
