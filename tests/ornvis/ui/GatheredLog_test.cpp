// The library's log lines gathered into larger entries of the main log.
#include "ornvis/ui/GatheredLog.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(GatheredLog, FlushesOnceTheLimitIsReached) {
  // Each appended text gains one line-break byte: 1000 + 1 + 30 + 1 = 1032 passes 1024, and 2000 +
  // 1 + 47 + 1 = 2049 passes 2048.
  const struct {
    std::size_t limit, first, second, flushed;
  } cases[] = {{1024, 1000, 30, 1032}, {2048, 2000, 47, 2049}};
  for (const auto& c : cases) {
    CGatheredLog log(c.limit);
    EXPECT_FALSE(log.Append(std::string(c.first, 'a')));
    auto all = log.Append(std::string(c.second, 'b'));
    ASSERT_TRUE(all) << c.limit;
    EXPECT_EQ(all->size(), c.flushed);
    EXPECT_EQ(log.Take(), "");
  }
}

TEST(GatheredLog, EmptyTextOnEmptyLogIsDropped) {
  CGatheredLog log(10);
  // Not even a line break is kept.
  EXPECT_FALSE(log.Append(""));
  EXPECT_EQ(log.Take(), "");
}

TEST(GatheredLog, LinesFromManyThreadsAreAllKept) {
  // A limit far above the 44000 bytes written keeps Append from handing out text that the threads
  // would drop.
  CGatheredLog log(1 << 30);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log] {
      for (int i = 0; i < 1000; ++i) log.Append("0123456789");
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(log.Take().size(), 4u * 1000u * 11u);
}

}  // namespace
