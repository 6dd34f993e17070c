// The renderer's picture pool: memory comes back for the next picture of its size, never while someone still
// holds it, and pictures that outlive the pool are freed (the address sanitizer's leak check shows it).
#include "platform/dshow/filters/PicturePool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(PicturePoolTest, APictureLetGoIsTakenAgainButNeverWhileHeld) {
  CPicturePool pool(4);
  std::shared_ptr<VideoPicture> first = pool.Take(8, 4);
  ASSERT_EQ(first->bgrx.size(), 8u * 4 * 4);
  const BYTE* memory = first->bgrx.data();
  std::shared_ptr<const VideoPicture> painter = first;  // as a queued paint holds it
  first.reset();
  const std::shared_ptr<VideoPicture> second = pool.Take(8, 4);
  EXPECT_NE(second->bgrx.data(), memory) << "handed out while a paint still held it";
  painter.reset();
  EXPECT_EQ(pool.FreeCount(), 1u);
  std::shared_ptr<VideoPicture> third = pool.Take(8, 4);
  EXPECT_EQ(third->bgrx.data(), memory);
  EXPECT_EQ(pool.FreeCount(), 0u);

  // Another size gets memory of its own: the one given back stays for its size.
  third.reset();
  const std::shared_ptr<VideoPicture> small = pool.Take(2, 3);
  EXPECT_EQ(pool.FreeCount(), 1u);
  EXPECT_EQ(small->width, 2);
  EXPECT_EQ(small->height, 3);
  EXPECT_EQ(small->bgrx.size(), 2u * 3 * 4);
}

TEST(PicturePoolTest, KeepsTheNewestItWasAskedToAndFreesWhatOutlivesIt) {
  std::shared_ptr<VideoPicture> survivor;
  {
    CPicturePool pool(2);
    std::vector<std::shared_ptr<VideoPicture>> taken;
    for (int i = 0; i < 3; ++i) taken.push_back(pool.Take(16, 16));
    survivor = pool.Take(16, 16);
    taken.clear();
    EXPECT_EQ(pool.FreeCount(), 2u);
    // After a change of size the old size ages out: the pool fills with the new one.
    for (int i = 0; i < 2; ++i) taken.push_back(pool.Take(8, 8));
    taken.clear();
    EXPECT_EQ(pool.FreeCount(), 2u);
    taken.push_back(pool.Take(8, 8));
    taken.push_back(pool.Take(8, 8));
    EXPECT_EQ(pool.FreeCount(), 0u) << "both kept pictures are of the new size";
  }
  // Dropped on another thread after the pool is gone, as a paint finishing late on the UI thread would.
  std::thread([held = std::move(survivor)]() mutable { held.reset(); }).join();
}
