/*
 * Checks how window messages are posted and sent, with the test's own thread acting as the UI
 * thread through a CManualUiLoop. A posted message waits in the loop until the test pumps it with
 * RunPending or RunUntil; the recording window then notes the message, its parameters and the
 * thread it ran on. A message sent from a worker blocks that worker until the UI thread has
 * handled it or the loop has ended. Workers are joined before their results are read, as nothing
 * else guards those variables.
 */
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/ui/ManualUiLoop.h"
#include "tests/platform/ui/RecordingWindow.h"

namespace {

using namespace std::chrono_literals;

TEST(WindowMessages, MessagesPostedFromManyThreadsRunOnTheUiThreadInOrderPerSender) {
  CManualUiLoop loop;
  CRecordingWindow window;
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(PostMessage(window.Handle(), WM_APP + 1, static_cast<WPARAM>(t), i));
      }
    });
  }
  // Joining before any pumping works because a post only queues its message and does not wait for
  // the handler.
  for (auto& s : senders) s.join();
  ASSERT_TRUE(loop.RunUntil([&] { return window.Messages().size() == 200; }, 10s));
  // Starting at -1 lets a sender's first message, whose lParam is 0, pass as last + 1.
  std::vector<LPARAM> last(4, -1);
  for (const ReceivedMessage& m : window.Messages()) {
    EXPECT_EQ(m.msg, WM_APP + 1);
    EXPECT_EQ(m.thread, std::this_thread::get_id());
    EXPECT_EQ(m.lParam, last[m.wParam] + 1) << "messages of one sender keep their order";
    last[m.wParam] = m.lParam;
  }
}

TEST(WindowMessages, NothingRunsBeforeTheUiThreadPumps) {
  CManualUiLoop loop;
  CRecordingWindow window;
  ASSERT_TRUE(PostMessage(window.Handle(), WM_USER + 1, 1, 0x204));
  EXPECT_TRUE(window.Messages().empty());
  EXPECT_EQ(loop.RunPending(), 1);
  ASSERT_EQ(window.Messages().size(), 1u);
  EXPECT_EQ(window.Messages()[0].msg, WM_USER + 1);
  EXPECT_EQ(window.Messages()[0].wParam, 1u);
  EXPECT_EQ(window.Messages()[0].lParam, 0x204);
}

TEST(WindowMessages, MessageQueuedForAWindowThatIsGoneIsDropped) {
  CManualUiLoop loop;
  auto window = std::make_unique<CRecordingWindow>();
  HWND old = window->Handle();
  ASSERT_TRUE(PostMessage(old, WM_APP, 0, 0));
  window.reset();
  CRecordingWindow next;  // a later window never gets the earlier window's handle
  EXPECT_NE(next.Handle(), old);
  loop.RunPending();
  EXPECT_TRUE(next.Messages().empty());
  EXPECT_FALSE(PostMessage(old, WM_APP, 0, 0));
}

TEST(WindowMessages, PostingNeedsAUiThreadAndAKnownWindow) {
  EXPECT_FALSE(PostMessage(reinterpret_cast<HWND>(0x7777), WM_APP, 0, 0));
  {
    CManualUiLoop loop;
    // A loop is installed here, so only the null handle can make the post fail.
    EXPECT_FALSE(PostMessage(nullptr, WM_APP, 0, 0));
  }
  CRecordingWindow window;  // no UI thread installed any more
  EXPECT_FALSE(PostMessage(window.Handle(), WM_APP, 0, 0));
}

TEST(WindowMessages, SendMessageFromAWorkerWaitsForTheHandlerOnTheUiThread) {
  CManualUiLoop loop;
  CRecordingWindow window;
  LRESULT result = 0;
  std::thread worker([&] { result = SendMessage(window.Handle(), WM_APP + 5, 0, 0); });
  // The loop has to be pumped before the join: the worker cannot return until its message has been
  // handled here.
  ASSERT_TRUE(loop.RunUntil([&] { return !window.Messages().empty(); }, 10s));
  worker.join();
  EXPECT_EQ(result, static_cast<LRESULT>(WM_APP + 5) + 1);
  EXPECT_EQ(window.Messages()[0].thread, std::this_thread::get_id());
  // On the UI thread it runs at once.
  EXPECT_EQ(SendMessage(window.Handle(), WM_APP + 6, 0, 0), static_cast<LRESULT>(WM_APP + 6) + 1);
}

TEST(WindowMessages, SendMessageReturnsWhenTheUiLoopEndsWithoutRunningIt) {
  auto loop = std::make_unique<CManualUiLoop>();
  CRecordingWindow window;
  // Neither a handler's answer nor the expected 0, so a result that was never written would show.
  LRESULT result = -1;
  std::thread worker([&] { result = SendMessage(window.Handle(), WM_APP, 0, 0); });
  // Whether or not the worker queued its task yet, ending the loop must release it.
  std::this_thread::sleep_for(50ms);
  loop.reset();
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(window.Messages().empty());
}

}  // namespace
