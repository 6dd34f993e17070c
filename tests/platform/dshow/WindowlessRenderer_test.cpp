/*
 * Plays synthetic pictures through a filter graph into the video renderer and checks single pixels
 * of what it composed. Most tests go through Preview, which puts the renderer in windowless mode
 * before anything is connected, because the mode is fixed from then on. Aspect mode, destination
 * and banner are then set, Play runs the stream to its end, and the last picture is read back
 * through GetCurrentImage. That picture outlives the stream, so later changes of placement or
 * banner can be checked without a new frame. Painting into a window is tested apart, with a
 * recorded painter and a UI loop the test pumps itself.
 */
#include "platform/dshow/filters/WindowlessRenderer.h"

#include <array>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/TaskMemory.h"
#include "platform/devices/ColorSpaceConverter.h"
#include "platform/dshow/core/DeviceContext.h"
#include "platform/dshow/filters/SampleGrabber.h"
#include "platform/dshow/filters/VideoPaint.h"
#include "platform/ui/ManualUiLoop.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"
#include "tests/platform/dshow/kit/PictureSource.h"
#include "tests/platform/dshow/kit/TestSource.h"
#include "tests/platform/ui/RecordingWindow.h"

namespace {

using Colour = std::array<BYTE, 3>;  // blue, green, red
// Bgr lists blue first, so red is {0, 0, 255}. In a quadrant picture red lies top left, green top
// right, blue bottom left and white bottom right; four different colours make a flip, a mirroring
// or a swap of channels visible.
constexpr Bgr kRed{0, 0, 255};
constexpr Bgr kGreen{0, 255, 0};
constexpr Bgr kBlue{255, 0, 0};
constexpr Bgr kWhite{255, 255, 255};
constexpr Colour kBlack{0, 0, 0};

// Gives a source colour the type that Shot::At returns, so that the two can be compared directly.
Colour Of(Bgr c) { return {c.b, c.g, c.r}; }
// Lets a call take the address of a rectangle written in place. The temporary lives until the end
// of the full expression, so the pointer must not be stored.
const RECT* Ptr(const RECT& r) { return &r; }

// The renderer's newest picture read through GetCurrentImage, top row first.
struct Shot {
  LONG width = 0;
  LONG height = 0;
  std::vector<BYTE> bottomUp;
  // Turns a row counted from the top into one counted from the bottom: in a 64 x 48 shot, (0, 0)
  // is in stored row 47, at byte 47 * 64 * 4 = 12032. The coordinates are not checked and must lie
  // inside the picture.
  Colour At(LONG x, LONG y) const {
    const BYTE* px = &bottomUp[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
    return {px[0], px[1], px[2]};
  }
};

// Copies the image out of the block the renderer hands over. On failure it returns before touching
// that block, and the shot keeps its old contents.
HRESULT TakeShot(IVMRWindowlessControl9* control, Shot* shot) {
  BYTE* dib = nullptr;
  const HRESULT hr = control->GetCurrentImage(&dib);
  if (FAILED(hr)) return hr;
  BITMAPINFOHEADER header{};
  std::memcpy(&header, dib, sizeof header);
  shot->width = header.biWidth;
  shot->height = header.biHeight;
  // The pixels follow the header directly, without a colour table, and biSizeImage gives their
  // length.
  shot->bottomUp.assign(dib + sizeof header, dib + sizeof header + header.biSizeImage);
  // The caller owns the block GetCurrentImage returned, and it comes from the COM task allocator.
  CoTaskMemFree(dib);
  return hr;
}

// Describes a stream of identical quadrant pictures. A negative height makes them top-down, and a
// frame count of 0 streams until the graph is stopped.
PictureSourceConfig Quadrants(LONG width, LONG height, WORD bits, int frames = 1) {
  PictureSourceConfig config;
  config.format.subtype = bits == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32;
  config.format.width = width;
  config.format.height = height;
  config.format.bitCount = bits;
  config.format.frameDuration = 100000;
  config.frameCount = frames;
  // The lambda outlives this function, so it captures a copy of the format and not a reference to
  // the local config.
  const TestVideoFormat format = config.format;
  config.picture = [format](int) { return QuadrantPicture(format, kRed, kGreen, kBlue, kWhite); };
  return config;
}

// A source and the renderer in windowless mode, offscreen (no clipping window).
struct Preview {
  explicit Preview(PictureSourceConfig config)
      : source(CPictureSource::Create(std::move(config))), vmr(NewBuiltinFilter(CLSID_VideoMixingRenderer9)) {
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(vmr.get(), u"Video Mixing Renderer (Orn)");
    auto config9 = Query<IVMRFilterConfig9>(vmr.get(), IID_IVMRFilterConfig9);
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_EQ(config9->SetRenderingMode(VMR9Mode_Windowless), S_OK);
    control = Query<IVMRWindowlessControl9>(vmr.get(), IID_IVMRWindowlessControl9);
    bitmap = Query<IVMRMixerBitmap9>(vmr.get(), IID_IVMRMixerBitmap9);
    media = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  }
  // Ends streaming while the filters and interfaces are still held; the members are released after
  // this body.
  ~Preview() { media->Stop(); }
  // Apart from Play so that a test can look at the connected but idle renderer; the flag keeps
  // Play from connecting a second time.
  HRESULT Connect() {
    const HRESULT hr = graph->Connect(source->OutputPin(), FirstPin(vmr.get(), PINDIR_INPUT).get());
    connected = SUCCEEDED(hr);
    return hr;
  }
  // Runs every frame to the end of the stream.
  void Play() {
    if (!connected) {
      // A fatal assertion leaves Play alone, not the test that called it, so the test goes on
      // after a failure here.
      ASSERT_EQ(Connect(), S_OK);
    }
    ASSERT_EQ(media->Run(), S_OK);
    auto events = Query<IMediaEvent>(graph.get(), IID_IMediaEvent);
    LONG code = 0;
    // Reaching the end does not stop the graph: it stays running until the destructor, and a
    // stream that does not finish in time fails here.
    ASSERT_EQ(events->WaitForCompletion(static_cast<LONG>(kPatienceMs), &code), S_OK);
  }
  Shot Picture() {
    Shot shot;
    EXPECT_EQ(TakeShot(control.get(), &shot), S_OK);
    return shot;
  }
  // SetPresentHook is reached through the class itself, so the interface pointer is cast to it;
  // the result is null if the filter is of another class.
  CWindowlessRenderer* Renderer() { return dynamic_cast<CWindowlessRenderer*>(vmr.get()); }

  // Declared first, so it exists before the constructor adds filters to it and is released last.
  CGraphRef<IGraphBuilder> graph = NewGraph();
  CGraphRef<CPictureSource> source;
  CGraphRef<IBaseFilter> vmr;
  CGraphRef<IVMRWindowlessControl9> control;
  CGraphRef<IVMRMixerBitmap9> bitmap;
  CGraphRef<IMediaControl> media;
  bool connected = false;
};

// A memory device context holding a w x h 24-bit banner: its top half `top`, its bottom half `bottom`.
struct BannerDc {
  // Selects a bitmap into a memory context, which is how SetAlphaBitmap receives a banner. With h
  // = 16, rows 0 to 7 take the top colour and rows 8 to 15 the bottom one, so a banner laid upside
  // down shows.
  BannerDc(LONG w, LONG h, Bgr top, Bgr bottom) : dc(CreateCompatibleDC(nullptr)) {
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    bmp = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    old = SelectObject(dc, bmp);
    std::vector<BYTE> rows;  // top row first, packed, as the banner loader keeps pictures
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) rows.insert(rows.end(), {y < h / 2 ? top.b : bottom.b, y < h / 2 ? top.g : bottom.g,
                                                            y < h / 2 ? top.r : bottom.r});
    SetBitmapBits(bmp, static_cast<DWORD>(rows.size()), rows.data());
  }
  ~BannerDc() {
    // A bitmap cannot be deleted properly while it is selected into a context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  // An opaque banner taken from the whole bitmap, since no source rectangle is flagged. The
  // destination is in fractions of the video, and the context is only borrowed: use the result
  // while this object lives.
  VMR9AlphaBitmap Parms(VMR9NormalizedRect dest) const {
    VMR9AlphaBitmap parms{};
    parms.dwFlags = VMR9AlphaBitmap_hDC;
    parms.hdc = dc;
    parms.rDest = dest;
    parms.fAlpha = 1.0f;
    return parms;
  }
  HDC dc;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
};

}  // namespace

// The same calls are made unconnected, connected and after a frame, so the error is tied to the
// missing picture and not to the missing connection.
TEST(WindowlessRendererTest, NothingToRepaintBeforeTheFirstFrame) {
  Preview p(Quadrants(64, 48, 32));
  EXPECT_EQ(p.control->RepaintVideo(nullptr, nullptr), VFW_E_BUFFER_NOTSET);
  ASSERT_EQ(p.Connect(), S_OK);
  EXPECT_EQ(p.control->RepaintVideo(nullptr, nullptr), VFW_E_BUFFER_NOTSET) << "connected, nothing presented";
  Shot none;
  EXPECT_EQ(TakeShot(p.control.get(), &none), VFW_E_BUFFER_NOTSET);
  p.Play();
  EXPECT_EQ(p.control->RepaintVideo(nullptr, nullptr), S_OK);
  // The stream has ended, so no new frame can bring the new size; the renderer has to compose
  // again from the frame it kept.
  ASSERT_EQ(p.control->SetVideoPosition(nullptr, Ptr(RECT{0, 0, 32, 24})), S_OK);
  EXPECT_EQ(p.Picture().width, 32) << "a new destination recomposes the last frame";
}

// The picture lies upright in the rectangle the aspect rule gives; bars have the border colour.
TEST(WindowlessRendererTest, PlacesThePictureInTheDestination) {
  struct Case {
    const char* what;
    LONG width;
    LONG height;  // positive: bottom-up
    WORD bits;
    RECT dest;
    DWORD mode;
    // Counted from the composed picture's own corner, not the window's: the third case has its
    // destination at (20, 10), yet its video starts at (80, 0). There 360 rows at 4:3 are 480
    // pixels wide, which leaves (640 - 480) / 2 = 80 on each side.
    RECT video;  // where the picture must lie in the composed picture
  };
  const Case cases[] = {
      {"1280x720 RGB24 letterboxed into 640x480", 1280, 720, 24, {0, 0, 640, 480}, VMR9ARMode_LetterBox,
       {0, 60, 640, 420}},
      {"top-down RGB32 stretched", 1280, -720, 32, {0, 0, 640, 480}, VMR9ARMode_None, {0, 0, 640, 480}},
      {"4:3 letterboxed into a wide window", 640, 480, 32, {20, 10, 660, 370}, VMR9ARMode_LetterBox,
       {80, 0, 560, 360}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Preview p(Quadrants(c.width, c.height, c.bits));
    ASSERT_EQ(p.control->SetAspectRatioMode(c.mode), S_OK);
    ASSERT_EQ(p.control->SetVideoPosition(nullptr, &c.dest), S_OK);
    p.Play();
    const Shot shot = p.Picture();
    ASSERT_EQ(shot.width, c.dest.right - c.dest.left);
    ASSERT_EQ(shot.height, c.dest.bottom - c.dest.top);
    // In the first case the centre is (320, 240), so the probes fall on (317, 237) and (323, 243).
    // The three pixels of distance keep them off the seam, where scaling may mix two quadrants.
    const LONG midX = (c.video.left + c.video.right) / 2;
    const LONG midY = (c.video.top + c.video.bottom) / 2;
    // Each quadrant near its corner and next to the centre lines.
    EXPECT_EQ(shot.At(c.video.left + 2, c.video.top), Of(kRed));
    EXPECT_EQ(shot.At(midX - 3, midY - 3), Of(kRed));
    EXPECT_EQ(shot.At(c.video.right - 1, c.video.top + 2), Of(kGreen));
    EXPECT_EQ(shot.At(c.video.left, c.video.bottom - 1), Of(kBlue));
    EXPECT_EQ(shot.At(midX + 3, midY + 3), Of(kWhite));
    // Outside the video: border on every side that has a bar.
    if (c.video.top > 0) {
      EXPECT_EQ(shot.At(midX, 0), kBlack);
      EXPECT_EQ(shot.At(midX, c.video.top - 1), kBlack);
      EXPECT_EQ(shot.At(midX, c.video.bottom), kBlack);
      EXPECT_EQ(shot.At(midX, shot.height - 1), kBlack);
    }
    // Only the third case has side bars: x = 79 is the last bar column on the left and x = 560 the
    // first on the right.
    if (c.video.left > 0) {
      EXPECT_EQ(shot.At(c.video.left - 1, midY), kBlack);
      EXPECT_EQ(shot.At(c.video.right, midY), kBlack);
    }
  }
}

TEST(WindowlessRendererTest, BannerLiesOnTheVideoUntilDisabled) {
  // 1280x720 letterboxed into 640x480: the video covers rows 60..419, and a banner normalized to the
  // left half, top quarter of the video covers x 0..319, rows 60..149, its top half above its bottom half.
  Preview p(Quadrants(1280, 720, 24));
  ASSERT_EQ(p.control->SetAspectRatioMode(VMR9ARMode_LetterBox), S_OK);
  ASSERT_EQ(p.control->SetVideoPosition(nullptr, Ptr(RECT{0, 0, 640, 480})), S_OK);
  constexpr Bgr kTop{10, 200, 200};
  constexpr Bgr kBottom{200, 10, 200};
  {
    // The 64 x 16 bitmap is stretched to 320 x 90, so its colours meet after 45 rows: the top one
    // covers rows 60 to 104, the bottom one rows 105 to 149.
    BannerDc banner(64, 16, kTop, kBottom);
    const VMR9AlphaBitmap parms = banner.Parms({0.0f, 0.0f, 0.5f, 0.25f});
    ASSERT_EQ(p.bitmap->SetAlphaBitmap(&parms), S_OK);
  }  // the renderer keeps its own copy
  p.Play();
  Shot shot = p.Picture();
  EXPECT_EQ(shot.At(5, 59), kBlack) << "the bar stays clear";
  EXPECT_EQ(shot.At(5, 62), Of(kTop));
  EXPECT_EQ(shot.At(315, 147), Of(kBottom));
  EXPECT_EQ(shot.At(325, 70), Of(kGreen)) << "right of the banner";
  EXPECT_EQ(shot.At(5, 152), Of(kRed)) << "below the banner";

  VMR9AlphaBitmap off{};
  off.dwFlags = VMR9AlphaBitmap_Disable;
  ASSERT_EQ(p.bitmap->SetAlphaBitmap(&off), S_OK);
  // No frame arrives after the end of the stream, so the red can come back only if the renderer
  // kept the video without the banner laid into it.
  shot = p.Picture();
  EXPECT_EQ(shot.At(5, 62), Of(kRed)) << "the disabled banner is gone from the picture at once";
  EXPECT_EQ(shot.At(315, 147), Of(kRed));
  VMR9AlphaBitmap now{};
  ASSERT_EQ(p.bitmap->GetAlphaBitmapParameters(&now), S_OK);
  EXPECT_EQ(now.dwFlags, VMR9AlphaBitmap_Disable);
}

// The update carries a new rectangle and alpha but no device context, so the pixels must come from
// the banner set before. On 200 x 100 it moves from x 0..19, y 0..9 to x 180..199, y 90..99; one
// probe lies in each place.
TEST(WindowlessRendererTest, UpdateMovesTheBannerItAlreadyHas) {
  Preview p(Quadrants(200, 100, 32));
  ASSERT_EQ(p.control->SetVideoPosition(nullptr, Ptr(RECT{0, 0, 200, 100})), S_OK);
  constexpr Bgr kMark{7, 77, 177};
  BannerDc banner(10, 10, kMark, kMark);
  VMR9AlphaBitmap parms = banner.Parms({0.0f, 0.0f, 0.1f, 0.1f});
  ASSERT_EQ(p.bitmap->SetAlphaBitmap(&parms), S_OK);
  p.Play();
  VMR9AlphaBitmap moved{};
  moved.rDest = {0.9f, 0.9f, 1.0f, 1.0f};
  moved.fAlpha = 1.0f;
  ASSERT_EQ(p.bitmap->UpdateAlphaBitmapParameters(&moved), S_OK);
  const Shot shot = p.Picture();
  EXPECT_EQ(shot.At(195, 95), Of(kMark));
  EXPECT_EQ(shot.At(5, 5), Of(kRed));
}

// Frames on time are shown no earlier than their times; late frames are shown at once. Either way every
// frame is shown once, in order, and the last one stays.
TEST(WindowlessRendererTest, PresentsFramesInOrderAtTheirTimes) {
  constexpr int kFrames = 6;
  constexpr REFERENCE_TIME kDuration = 300000;  // 30 ms
  // Times count in units of 100 ns, so the second offset is minus ten seconds and all six frames
  // are overdue when the graph starts.
  for (REFERENCE_TIME offset : {REFERENCE_TIME{0}, REFERENCE_TIME{-100000000}}) {
    SCOPED_TRACE(offset == 0 ? "on time" : "ten seconds late");
    PictureSourceConfig config = Quadrants(32, 32, 32, kFrames);
    config.format.frameDuration = kDuration;
    config.timeOffset = offset;
    const TestVideoFormat format = config.format;
    config.picture = [format](int n) {
      // Each frame has its own shade of blue, from 0 to 200, so the picture left at the end tells
      // which frame it was.
      const Bgr c{static_cast<BYTE>(40 * n), 0, 0};
      return QuadrantPicture(format, c, c, c, c);
    };
    Preview p(config);
    std::mutex lock;
    std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> shown;  // sample start, stream time
    // Installed before Play so that the first frame is recorded too. The list is locked because
    // frames may be presented on another thread than the test's.
    p.Renderer()->SetPresentHook([&](REFERENCE_TIME start, REFERENCE_TIME now) {
      std::lock_guard guard(lock);
      shown.emplace_back(start, now);
    });
    p.Play();
    std::lock_guard guard(lock);
    // The exact count rules out both dropped and repeated frames, also in the late run.
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kFrames));
    for (int n = 0; n < kFrames; ++n) {
      EXPECT_EQ(shown[n].first, offset + n * kDuration);
      // Only the lower bound is checked, so a slow machine that shows a frame late does not fail
      // the test.
      EXPECT_GE(shown[n].second, shown[n].first) << "frame " << n << " shown before its time";
    }
    EXPECT_EQ(p.Picture().At(16, 16), (Colour{40 * (kFrames - 1), 0, 0}));
  }
}

TEST(WindowlessRendererTest, APausedGraphShowsItsFirstFrame) {
  Preview p(Quadrants(64, 48, 24, 0));
  ASSERT_EQ(p.Connect(), S_OK);
  // The change to paused may finish later, when the first sample has reached the renderer, so its
  // result is not compared; GetState below waits for it.
  p.media->Pause();
  OAFilterState state = 0;
  ASSERT_EQ(p.media->GetState(kPatienceMs, &state), S_OK);
  EXPECT_EQ(p.Picture().At(0, 0), Of(kRed));
  EXPECT_EQ(p.control->RepaintVideo(nullptr, nullptr), S_OK);
}

// Each sample holds 25600 bytes where the format needs 1228800. The stream must still run to its
// end, and with no frame accepted there is nothing to repaint.
TEST(WindowlessRendererTest, ShortSamplesAreDroppedNotRead) {
  PictureSourceConfig config = Quadrants(640, 480, 32, 3);
  config.picture = [](int) { return std::vector<BYTE>(640 * 4 * 10, 0x7F); };  // ten rows of 480
  Preview p(config);
  p.Play();
  EXPECT_EQ(p.control->RepaintVideo(nullptr, nullptr), VFW_E_BUFFER_NOTSET);
}

TEST(WindowlessRendererTest, RefusesWhatItCannotDo) {
  auto vmr = NewBuiltinFilter(CLSID_VideoMixingRenderer9);
  auto config = Query<IVMRFilterConfig9>(vmr.get(), IID_IVMRFilterConfig9);
  auto control = Query<IVMRWindowlessControl9>(vmr.get(), IID_IVMRWindowlessControl9);
  auto bitmap = Query<IVMRMixerBitmap9>(vmr.get(), IID_IVMRMixerBitmap9);
  const RECT dest{0, 0, 320, 240};
  // Its rectangle and alpha are valid but no flag names a source, so what remains to refuse is the
  // missing device context.
  VMR9AlphaBitmap noSource{};
  noSource.rDest = {0.0f, 0.0f, 1.0f, 1.0f};
  noSource.fAlpha = 1.0f;
  BannerDc banner(8, 8, kRed, kRed);
  VMR9AlphaBitmap tooOpaque = banner.Parms({0.0f, 0.0f, 1.0f, 1.0f});
  tooOpaque.fAlpha = 2.0f;
  VMR9AlphaBitmap inverted = banner.Parms({0.5f, 0.0f, 0.2f, 1.0f});
  VMR9AlphaBitmap outsideBitmap = banner.Parms({0.0f, 0.0f, 1.0f, 1.0f});
  // The flag makes rSrc count; its right edge, 9, is one pixel past the 8-pixel bitmap.
  outsideBitmap.dwFlags |= VMR9AlphaBitmap_SrcRect;
  outsideBitmap.rSrc = RECT{0, 0, 9, 8};
  const HWND gone = reinterpret_cast<HWND>(std::uintptr_t{0x7FFFFFF0});

  // Windowed mode (the default) has no windowless control.
  EXPECT_EQ(control->SetVideoPosition(nullptr, &dest), VFW_E_WRONG_STATE);
  EXPECT_EQ(control->RepaintVideo(nullptr, nullptr), VFW_E_WRONG_STATE);
  // Nothing is wrong with this banner, so the refusal below can come only from the mode.
  const VMR9AlphaBitmap valid = banner.Parms({0.0f, 0.0f, 1.0f, 1.0f});
  EXPECT_EQ(bitmap->SetAlphaBitmap(&valid), VFW_E_WRONG_STATE);
  // The refused mode must leave the filter able to take windowless mode on the next line.
  EXPECT_EQ(config->SetRenderingMode(VMR9Mode_Renderless), E_NOTIMPL);
  ASSERT_EQ(config->SetRenderingMode(VMR9Mode_Windowless), S_OK);

  struct Case {
    const char* what;
    // The calls are stored and run in table order by the loop below, on one renderer already in
    // windowless mode. Order matters: the update near the end finds no banner only because each
    // SetAlphaBitmap before it was refused.
    std::function<HRESULT()> call;
    HRESULT expected;
  };
  const Case cases[] = {
      {"unknown aspect mode", [&] { return control->SetAspectRatioMode(2); }, E_INVALIDARG},
      {"inverted destination", [&] { return control->SetVideoPosition(nullptr, Ptr(RECT{10, 0, 5, 10})); }, E_INVALIDARG},
      {"huge destination", [&] { return control->SetVideoPosition(nullptr, Ptr(RECT{0, 0, 20000, 10})); }, E_INVALIDARG},
      {"empty source", [&] { return control->SetVideoPosition(Ptr(RECT{5, 5, 5, 9}), nullptr); }, E_INVALIDARG},
      {"no rectangle", [&] { return control->SetVideoPosition(nullptr, nullptr); }, E_POINTER},
      {"window that is not there", [&] { return control->SetVideoClippingWindow(gone); }, E_INVALIDARG},
      {"offscreen", [&] { return control->SetVideoClippingWindow(nullptr); }, S_OK},
      {"banner without a device context", [&] { return bitmap->SetAlphaBitmap(&noSource); }, E_INVALIDARG},
      {"alpha above 1", [&] { return bitmap->SetAlphaBitmap(&tooOpaque); }, E_INVALIDARG},
      {"inverted banner rectangle", [&] { return bitmap->SetAlphaBitmap(&inverted); }, E_INVALIDARG},
      {"source rectangle past the bitmap", [&] { return bitmap->SetAlphaBitmap(&outsideBitmap); }, E_INVALIDARG},
      {"update before any banner", [&] { return bitmap->UpdateAlphaBitmapParameters(&noSource); }, E_INVALIDARG},
      {"native size unconnected", [&] {
         LONG w = 0, h = 0;
         return control->GetNativeVideoSize(&w, &h, nullptr, nullptr);
       }, VFW_E_NOT_CONNECTED},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
}

// Connecting is enough for both: no frame has run when the mode is refused and the size is read. A
// source 321 wide is one pixel more than the connected 320.
TEST(WindowlessRendererTest, ModeIsFixedOnceConnectedAndNativeSizeIsTheStreams) {
  Preview p(Quadrants(320, 180, 32));
  ASSERT_EQ(p.Connect(), S_OK);
  auto config = Query<IVMRFilterConfig9>(p.vmr.get(), IID_IVMRFilterConfig9);
  EXPECT_EQ(config->SetRenderingMode(VMR9Mode_Windowed), VFW_E_WRONG_STATE);
  LONG w = 0, h = 0;
  ASSERT_EQ(p.control->GetNativeVideoSize(&w, &h, nullptr, nullptr), S_OK);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 180);
  EXPECT_EQ(p.control->SetVideoPosition(Ptr(RECT{0, 0, 321, 180}), nullptr), E_INVALIDARG) << "source past the video";
}

// With a clipping window, the newest picture reaches the window's painter on the UI thread, at the
// destination's corner; the streaming thread never paints.
TEST(WindowlessRendererTest, PaintsOnTheUiThreadIntoTheClippingWindow) {
  // The test's own thread plays the UI thread: work queued for it runs when the test pumps this
  // loop.
  CManualUiLoop ui;
  CRecordingWindow window;
  struct Painted {
    HWND hwnd = nullptr;
    POINT at{};
    LONG width = 0;
    Colour corner{};
    std::thread::id thread;
  };
  std::mutex lock;
  std::vector<Painted> painted;
  // The painter is installed for the whole process and refers to locals of this test, so it has to
  // be removed before they go. It records the first pixel and the thread instead of drawing.
  InstallVideoPainter([&](HWND hwnd, const VideoPicture& picture, POINT at) {
    std::lock_guard guard(lock);
    painted.push_back({hwnd, at, picture.width, {picture.bgrx[0], picture.bgrx[1], picture.bgrx[2]},
                       std::this_thread::get_id()});
  });
  {
    PictureSourceConfig config = Quadrants(64, 48, 32, 5);
    const TestVideoFormat format = config.format;
    config.picture = [format](int n) {
      // Only the fifth and last frame is green. Waiting for green therefore waits for the newest
      // picture, however many of the blue ones were painted before it.
      const Bgr c = n == 4 ? kGreen : kBlue;
      return QuadrantPicture(format, c, c, c, c);
    };
    Preview p(config);
    ASSERT_EQ(p.control->SetVideoClippingWindow(window.Handle()), S_OK);
    // The rectangle is 64 x 48, the size of the video, so the painted picture is 64 wide and its
    // corner belongs at (10, 20).
    ASSERT_EQ(p.control->SetVideoPosition(nullptr, Ptr(RECT{10, 20, 74, 68})), S_OK);
    p.Play();
    auto lastIsGreen = [&] {
      std::lock_guard guard(lock);
      return !painted.empty() && painted.back().corner == Of(kGreen);
    };
    EXPECT_TRUE(ui.RunUntil(lastIsGreen, std::chrono::milliseconds(kPatienceMs)));
    // A repaint asked on the UI thread (the window's paint handler) draws at once.
    const auto paintedSoFar = [&] {
      std::lock_guard guard(lock);
      return painted.size();
    };
    const std::size_t before = paintedSoFar();
    ASSERT_EQ(p.control->RepaintVideo(window.Handle(), nullptr), S_OK);
    // The loop is not pumped between the two counts, so the extra paint must have happened inside
    // RepaintVideo itself.
    EXPECT_EQ(paintedSoFar(), before + 1);
  }
  // Comes after the block that destroyed the renderer, and before the loop runs again, so no late
  // request reaches the recording lambda.
  InstallVideoPainter({});
  ui.RunPending();  // requests still queued find no painter
  for (const Painted& p : painted) {
    EXPECT_EQ(p.hwnd, window.Handle());
    EXPECT_EQ(p.at.x, 10);
    EXPECT_EQ(p.at.y, 20);
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.thread, std::this_thread::get_id());
  }
}

// The preview chain as the capture graphs build it: a YUY2 camera, a grabber that wants RGB24 (intelligent
// connect puts a converter before it), a second converter after it and the renderer, which takes the
// converter's first offer (RGB32) and shows the camera's colour.
TEST(WindowlessRendererTest, ShowsACameraThroughThePreviewChain) {
  TestSourceConfig camera;
  camera.format = {MEDIASUBTYPE_YUY2, 64, 48, 16, 400000};
  camera.frameCount = 2;
  camera.fillFrames = true;  // Y = U = V = 0x5A, but for the frame stamp at the start of the top row
  auto source = CTestSource::Create(camera);
  auto graph = NewGraph();
  auto grabber = NewBuiltinFilter(CLSID_SampleGrabber);
  auto converter = NewBuiltinFilter(CLSID_Colour);
  auto vmr = NewBuiltinFilter(CLSID_VideoMixingRenderer9);
  AM_MEDIA_TYPE rgb24{};
  rgb24.majortype = MEDIATYPE_Video;
  rgb24.subtype = MEDIASUBTYPE_RGB24;
  ASSERT_EQ(Query<ISampleGrabber>(grabber.get(), IID_ISampleGrabber)->SetMediaType(&rgb24), S_OK);
  graph->AddFilter(source.get(), u"Webcam");
  graph->AddFilter(grabber.get(), u"Video Grabber");
  graph->AddFilter(converter.get(), u"Color Converter (by Orn)");
  graph->AddFilter(vmr.get(), u"Video Mixing Renderer (by Orn)");
  ASSERT_EQ(Query<IVMRFilterConfig9>(vmr.get(), IID_IVMRFilterConfig9)->SetRenderingMode(VMR9Mode_Windowless), S_OK);
  // The camera offers YUY2 and the grabber takes RGB24, so this connection succeeds only with a
  // converter placed between them; the one added above stays free for the next link.
  ASSERT_EQ(graph->Connect(source->OutputPin(), FirstPin(grabber.get(), PINDIR_INPUT).get()), S_OK);
  ASSERT_EQ(graph->Connect(FirstPin(grabber.get(), PINDIR_OUTPUT).get(), FirstPin(converter.get(), PINDIR_INPUT).get()),
            S_OK);
  ASSERT_EQ(graph->Connect(FirstPin(converter.get(), PINDIR_OUTPUT).get(), FirstPin(vmr.get(), PINDIR_INPUT).get()),
            S_OK);
  AM_MEDIA_TYPE shown{};
  ASSERT_EQ(FirstPin(vmr.get(), PINDIR_INPUT)->ConnectionMediaType(&shown), S_OK);
  EXPECT_EQ(shown.subtype, MEDIASUBTYPE_RGB32);
  // ConnectionMediaType returned a copy whose format block belongs to the caller.
  FreeMediaType(shown);

  auto media = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  ASSERT_EQ(media->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(Query<IMediaEvent>(graph.get(), IID_IMediaEvent)->WaitForCompletion(static_cast<LONG>(kPatienceMs), &code),
            S_OK);
  // The picture is read after the stop, so the renderer must keep its last frame when the graph
  // leaves the running state.
  media->Stop();
  Shot shot;
  ASSERT_EQ(TakeShot(Query<IVMRWindowlessControl9>(vmr.get(), IID_IVMRWindowlessControl9).get(), &shot), S_OK);
  ASSERT_EQ(shot.width, 64);
  ASSERT_EQ(shot.height, 48);
  // BT.601 studio range: Y = U = V = 0x5A is blue 10, green 132, red 26 (rounded).
  const Colour centre = shot.At(32, 24);
  // With Y - 16 = 74 and U - 128 = V - 128 = -38, blue is 1.164 * 74 - 2.017 * 38, about 9.5, and
  // red is 1.164 * 74 - 1.596 * 38, about 25.5. The tolerance of 2 leaves room for the converters'
  // rounding.
  EXPECT_NEAR(centre[0], 10, 2);
  EXPECT_NEAR(centre[1], 132, 2);
  EXPECT_NEAR(centre[2], 26, 2);
  // In a flipped picture the stamp would be in the bottom row, and this corner would have the same
  // colour as the centre.
  EXPECT_NE(shot.At(0, 0), centre) << "the stamp at the start of the camera's top row shows at the top";
}
