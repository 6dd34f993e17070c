/*
 * Drives the worker thread class with a procedure supplied by each test. A client passes one DWORD
 * to CallWorker and blocks; the procedure fetches it with GetRequest, and the value it gives to
 * Reply becomes the client's return value. When no procedure is there to answer, the call has to
 * end with E_FAIL instead of waiting. Close waits for the procedure to return, so a test running
 * EchoLoop sends kExit first: that is the only request that ends the loop.
 */
#include "platform/dshow/core/AMThread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// Must differ from every ordinary request a test sends to EchoLoop; the largest of those is 1199,
// in the serialisation test.
constexpr DWORD kExit = 0xFFFF;

// A worker whose procedure the test supplies; Close runs in the destructor before the procedure goes.
class CTestThread : public CAMThread {
 public:
  explicit CTestThread(std::function<DWORD(CTestThread&)> proc) : m_proc(std::move(proc)) {}
  // The base destructor would be too late: by then m_proc is destroyed and ThreadProc no longer
  // resolves to this class.
  ~CTestThread() override { Close(); }

 protected:
  DWORD ThreadProc() override { return m_proc(*this); }

 private:
  std::function<DWORD(CTestThread&)> m_proc;
};

// Answers every request with request + 1000 until kExit.
DWORD EchoLoop(CTestThread& self) {
  for (;;) {
    const DWORD request = self.GetRequest();
    if (request == kExit) {
      // The reply comes before the return, or the client that asked for the exit would get E_FAIL
      // instead of 0.
      self.Reply(0);
      return 0;
    }
    self.Reply(request + 1000);
  }
}

// Whether a handle's event is set, without consuming it (the request event is manual reset).
bool IsSet(HEVENT h) { return CAMEvent::EventFromHandle(h)->Wait(0) == WAIT_OBJECT_0; }

}  // namespace

TEST(AMThread, CreateFailsWhileAThreadExistsAndWorksAgainAfterClose) {
  CTestThread thread(EchoLoop);
  EXPECT_FALSE(thread.ThreadExists());
  ASSERT_TRUE(thread.Create());
  EXPECT_FALSE(thread.Create());
  EXPECT_EQ(thread.CallWorker(kExit), 0u);
  EXPECT_FALSE(thread.Create());  // the procedure has returned, but the thread is not closed yet
  thread.Close();
  ASSERT_TRUE(thread.Create());
  // The second thread runs the same procedure from its start, so 7 comes back as 7 + 1000.
  EXPECT_EQ(thread.CallWorker(7), 1007u);
  EXPECT_EQ(thread.CallWorker(kExit), 0u);
}

TEST(AMThread, CallWorkerFailsWithoutAThread) {
  CTestThread thread(EchoLoop);
  // The cast is needed because replies are unsigned while E_FAIL is a negative HRESULT.
  EXPECT_EQ(thread.CallWorker(1), static_cast<DWORD>(E_FAIL));
  ASSERT_TRUE(thread.Create());
  thread.CallWorker(kExit);
  thread.Close();
  EXPECT_EQ(thread.CallWorker(1), static_cast<DWORD>(E_FAIL));
}

TEST(AMThread, ThreadExistsFromCreateToCloseEvenAfterTheProcedureReturned) {
  std::promise<void> returned;
  CTestThread thread([&returned](CTestThread&) -> DWORD {
    returned.set_value();
    return 5;
  });
  ASSERT_TRUE(thread.Create());
  // The promise is set just before the return, so the thread may still be finishing here; it
  // counts as existing either way.
  returned.get_future().wait();
  EXPECT_TRUE(thread.ThreadExists());
  thread.Close();
  EXPECT_FALSE(thread.ThreadExists());
}

TEST(AMThread, CallWorkerToAProcedureThatReturnedFailsInsteadOfHanging) {
  std::promise<void> returned;
  CTestThread thread([&returned](CTestThread&) -> DWORD {
    returned.set_value();
    return 0;
  });
  ASSERT_TRUE(thread.Create());
  returned.get_future().wait();
  EXPECT_EQ(thread.CallWorker(3), static_cast<DWORD>(E_FAIL));
}

TEST(AMThread, CallWorkerFailsWhenTheProcedureReturnsWithoutReplying) {
  // The worker sees the request, then ends without answering it.
  CTestThread thread([](CTestThread& self) -> DWORD {
    self.GetRequest();
    return 0;
  });
  ASSERT_TRUE(thread.Create());
  EXPECT_EQ(thread.CallWorker(3), static_cast<DWORD>(E_FAIL));
  // The failed call must also take its request back, or the event would stay set with nobody to
  // answer it.
  EXPECT_FALSE(IsSet(thread.GetRequestHandle()));
}

TEST(AMThread, CheckRequestPeeksWithoutConsumingAndGetRequestReturnsTheSameRequest) {
  struct Seen {
    BOOL before = TRUE, first = FALSE, second = FALSE, afterReply = TRUE;
    DWORD firstParam = 0, secondParam = 0, got = 0;
  } seen;
  std::promise<void> ready;
  CTestThread thread([&](CTestThread& self) -> DWORD {
    seen.before = self.CheckRequest(nullptr);
    // Signalled only after the first check, so the client cannot post its request before that
    // check has run.
    ready.set_value();
    while (!self.CheckRequest(nullptr)) std::this_thread::yield();
    seen.first = self.CheckRequest(&seen.firstParam);
    seen.second = self.CheckRequest(&seen.secondParam);
    seen.got = self.GetRequest();  // does not block: the request is still there
    self.Reply(seen.got * 2);
    seen.afterReply = self.CheckRequest(nullptr);
    return 0;
  });
  ASSERT_TRUE(thread.Create());
  ready.get_future().wait();
  EXPECT_EQ(thread.CallWorker(21), 42u);
  // Reply releases the client while the worker still has afterReply to write; only after Close may
  // the test read seen.
  thread.Close();
  EXPECT_FALSE(seen.before);
  EXPECT_TRUE(seen.first);
  EXPECT_TRUE(seen.second);
  EXPECT_EQ(seen.firstParam, 21u);
  EXPECT_EQ(seen.secondParam, 21u);
  EXPECT_EQ(seen.got, 21u);
  // Reply reset the request before the client was released: the worker never sees it twice.
  EXPECT_FALSE(seen.afterReply);
}

TEST(AMThread, TheRequestIsResetOnceCallWorkerReturns) {
  CTestThread thread(EchoLoop);
  ASSERT_TRUE(thread.Create());
  EXPECT_EQ(thread.CallWorker(1), 1001u);
  EXPECT_FALSE(IsSet(thread.GetRequestHandle()));
  // Only the event is reset; the parameter of the last request stays readable.
  EXPECT_EQ(thread.GetRequestParam(), 1u);
  thread.CallWorker(kExit);
}

TEST(AMThread, CallWorkerIsSerialisedBetweenClients) {
  CTestThread thread(EchoLoop);
  ASSERT_TRUE(thread.Create());
  constexpr int kClients = 4;
  constexpr DWORD kCalls = 300;
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (DWORD i = 0; i < kCalls; ++i) {
        // Each client has its own range, 0 to 299 for the first and 900 to 1199 for the last, so a
        // reply meant for another client never matches.
        const DWORD request = static_cast<DWORD>(c) * kCalls + i;
        // Without serialisation one client's request would overwrite another's, or a reply go astray.
        if (thread.CallWorker(request) != request + 1000) ++wrong;
      }
    });
  }
  // All clients must be done before kExit goes out, since a call made after the loop has ended
  // would fail.
  for (auto& client : clients) client.join();
  EXPECT_EQ(wrong.load(), 0);
  thread.CallWorker(kExit);
}

TEST(AMThread, CloseWaitsForTheProcedureToFinish) {
  std::atomic<bool> finished{false};
  CTestThread thread([&finished](CTestThread& self) -> DWORD {
    self.Reply(self.GetRequest());
    // The client is released about 50 ms before finished is set, so a Close that did not wait
    // would find it false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
    return 0;
  });
  ASSERT_TRUE(thread.Create());
  thread.CallWorker(1);
  thread.Close();
  EXPECT_TRUE(finished);
}

TEST(AMThread, AnExceptionInTheProcedureEndsOnlyTheThread) {
  CTestThread thread([](CTestThread& self) -> DWORD {
    self.GetRequest();
    throw std::runtime_error("worker failed");
  });
  ASSERT_TRUE(thread.Create());
  EXPECT_EQ(thread.CallWorker(1), static_cast<DWORD>(E_FAIL));
  thread.Close();
}

TEST(AMThread, ThreadNamesAreCutToFifteenBytes) {
  struct Case {
    std::string given;
    std::string shown;
  };
  // In the last case 14 bytes plus a two-byte character make 16; a plain cut at 15 would leave the
  // lone byte C3.
  const std::vector<Case> cases = {
      {"COrnOutputPin Video", "COrnOutputPin V"},
      {"COrnOutputPin Subtitle", "COrnOutputPin S"},
      {"COrnSplitter Demux", "COrnSplitter De"},
      {"Short", "Short"},
      {"Exactly15Bytes!", "Exactly15Bytes!"},
      // A two-byte character across the limit is left out whole, not cut in half.
      {"Fourteen bytes\xC3\xA9x", "Fourteen bytes"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // A thread of its own for each case keeps the test thread's name unchanged, and the join makes
    // shown ready to read.
    std::thread([&] {
      CAMThread::SetThreadName(c.given.c_str());
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      shown = name;
    }).join();
    EXPECT_EQ(shown, c.shown) << c.given;
  }
}
