#pragma once
// CPicturePool: the pictures the windowless renderer makes frame after frame, mostly of the same few sizes.
// A picture taken from the pool goes back to it when its last holder lets go of it (the renderer, the paint
// mailbox, a paint queued on the UI thread, a GetCurrentImage reading it), and the next picture of its size
// takes its memory again instead of faulting in megabytes of fresh zeroed pages per frame. A picture that
// outlives the pool is simply freed.
//
// Thread-safe: pictures come back on whatever thread drops them.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dshow/filters/VideoPaint.h"

class CPicturePool {
 public:
  // Keeps at most `keep` pictures that nobody holds, the newest ones.
  explicit CPicturePool(std::size_t keep);

  // A picture of width x height, to be written whole: a returned one keeps its old pixels. Its memory is
  // the newest that came back at this size when there is one, else new.
  std::shared_ptr<VideoPicture> Take(LONG width, LONG height);

  // Pictures waiting to be taken again.
  std::size_t FreeCount() const;

 private:
  struct Shelf {
    explicit Shelf(std::size_t keep) : keep(keep) {}
    const std::size_t keep;
    mutable std::mutex lock;  // the pictures below
    std::vector<std::unique_ptr<VideoPicture>> pictures;
  };
  static void GiveBack(const std::weak_ptr<Shelf>& shelf, VideoPicture* picture);

  std::shared_ptr<Shelf> m_shelf;
};
