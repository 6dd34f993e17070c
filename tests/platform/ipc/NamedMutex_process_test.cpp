#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/ipc/NamedMutex.h"
#include "tests/platform/ipc/ShmTestNames.h"

// A process killed while it holds the mutex must not lock everyone else out: the next waiter obtains
// it, told that it was abandoned.
TEST(NamedMutexProcess, OwnerKilledWhileHoldingLeavesItAbandoned) {
  ShmNames names;
  const std::string name = names.Make("m");
  auto mutex = CNamedMutex::Create(name);
  ASSERT_NE(mutex, nullptr);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto own = CNamedMutex::Open(name);
    const char held = own && own->Wait(INFINITE) == WAIT_OBJECT_0 ? 'y' : 'n';
    (void)!write(ready[1], &held, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_EQ(held, 'y');
  EXPECT_EQ(mutex->Wait(0), WAIT_TIMEOUT);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  EXPECT_EQ(mutex->Wait(5000), WAIT_ABANDONED);
  EXPECT_TRUE(mutex->Release());
  EXPECT_EQ(mutex->Wait(0), WAIT_OBJECT_0);
  EXPECT_TRUE(mutex->Release());
}
