// The mixer's callbacks outlive it: the second source's graph may call in with a context after that mixer
// was destroyed, or while a newer one lives. Such calls must leave every mixer, dead or alive, untouched,
// and the library unload destroys a mixer that is still alive.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "filters/insetmix/InsetmixLibrary.h"
#include "platform/com/ModuleObjects.h"
#include "tests/filters/insetmix/InsetmixTestKit.h"

namespace {

// What the second source's graph keeps of a mixer: the functions and the context, nothing else.
struct Handoff {
  explicit Handoff(IInsetmix* mix)
      : callback24(mix->GetCallback24()),
        callback32(mix->GetCallback32()),
        callback(mix->GetCallback()),
        context(mix->GetCallbackContext()) {}

  // One frame through each of the three callbacks.
  void FeedAll(Colour c) const {
    Picture frame24 = Uniform(W, H, 3, c), frame32 = Uniform(W, H, 4, c);
    SIZE size{W, H};
    callback24(context, 0, frame24.bytes.data(), static_cast<int>(frame24.bytes.size()), &size, 25);
    callback32(context, 0, frame32.bytes.data(), static_cast<LONG>(frame32.bytes.size()));
    callback(context, 0, frame32.bytes.data(), static_cast<int>(frame32.bytes.size()), &size, 25);
  }

  GrabberFrameCallback callback24;
  SampleBufferCallback callback32;
  GrabberFrameCallback callback;
  void* context;
};

// A mixer past its first main frame, ready to draw a second frame into the frame's top-left corner.
IInsetmix* RunningMixer(Picture* main) {
  IInsetmix* mix = NewMixer();
  mix->SetInsetRect(RECT{0, 0, 8, 8});
  mix->SetSourceSize(W, H);
  *main = ConnectMixer(mix, 24, W, H);
  TransformFrame(mix, *main);
  return mix;
}
}  // namespace

TEST(InsetmixLifetimeTest, CallbacksAfterTheMixerIsDestroyedDoNothing) {
  const LONG before = ModuleObjectCount();
  Picture main;
  IInsetmix* mix = RunningMixer(&main);
  const Handoff handoff(mix);
  mix->Release();
  ASSERT_EQ(ModuleObjectCount(), before) << "the mixer is gone";
  handoff.FeedAll(kRed);  // a touch of the freed mixer would be reported by the address sanitizer
}

TEST(InsetmixLifetimeTest, AStaleContextNeverReachesANewerMixer) {
  Picture main;
  IInsetmix* older = RunningMixer(&main);
  const Handoff olderHandoff(older);
  IInsetmix* newer = RunningMixer(&main);
  const Handoff newerHandoff(newer);

  olderHandoff.FeedAll(kRed);
  EXPECT_EQ(TransformFrame(newer, main).At(0, 0), kMainColour) << "the older mixer's frame went to the newer one";
  EXPECT_EQ(TransformFrame(older, main).At(0, 0), kMainColour) << "only the newest mixer takes second frames";

  // Destroying the older mixer must not stop the newer one's intake.
  older->Release();
  olderHandoff.FeedAll(kRed);
  newerHandoff.FeedAll(kBlue);
  EXPECT_EQ(TransformFrame(newer, main).At(0, 0), kBlue);
  newer->Release();
}

TEST(InsetmixLifetimeTest, TheLibraryUnloadDestroysTheMixerStillAlive) {
  const LONG before = ModuleObjectCount();
  Picture main;
  IInsetmix* mix = RunningMixer(&main);
  const Handoff handoff(mix);
  InsetmixLibraryHook(TRUE, &CLSID_OrnInsetmixFilter);
  ASSERT_GT(ModuleObjectCount(), before) << "loading leaves the mixer alone";

  InsetmixLibraryHook(FALSE, &CLSID_OrnInsetmixFilter);
  EXPECT_EQ(ModuleObjectCount(), before);
  handoff.FeedAll(kRed);
  InsetmixLibraryHook(FALSE, &CLSID_OrnInsetmixFilter);  // nothing left to destroy
}

TEST(InsetmixLifetimeTest, DestroyingTheMixerWhileItsSecondSourceStillCallsIn) {
  const LONG before = ModuleObjectCount();
  Picture main;
  IInsetmix* mix = RunningMixer(&main);
  const Handoff handoff(mix);
  std::atomic<int> calls{0};
  std::atomic<bool> stop{false};
  // The second source's streaming thread, stopped by the test only after the mixer is gone.
  std::thread second([&] {
    while (!stop) {
      handoff.FeedAll(kRed);
      ++calls;
    }
  });
  while (calls < 3) std::this_thread::yield();
  mix->Release();
  const int atRelease = calls;
  while (calls < atRelease + 3) std::this_thread::yield();
  stop = true;
  second.join();
  // Calls that raced the release neither kept the mixer alive nor brought it back.
  EXPECT_EQ(ModuleObjectCount(), before) << "the mixer outlived its last reference";
}
