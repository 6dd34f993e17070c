#include "platform/dshow/filters/PicturePool.h"

#include <algorithm>

CPicturePool::CPicturePool(std::size_t keep) : m_shelf(std::make_shared<Shelf>(keep)) {}

std::shared_ptr<VideoPicture> CPicturePool::Take(LONG width, LONG height) {
  const std::size_t bytes = static_cast<std::size_t>(std::max<LONG>(width, 0)) * std::max<LONG>(height, 0) * 4;
  std::unique_ptr<VideoPicture> picture;
  {
    std::lock_guard guard(m_shelf->lock);
    auto& shelved = m_shelf->pictures;
    // The newest of this size, its memory the likeliest still in the cache. One of another size is left
    // alone: the renderer keeps frames and pictures of two sizes going, and resizing one into the other would
    // clear megabytes at every frame.
    auto found =
        std::find_if(shelved.rbegin(), shelved.rend(), [bytes](const auto& p) { return p->bgrx.size() == bytes; });
    if (found != shelved.rend()) {
      picture = std::move(*found);
      shelved.erase(std::next(found).base());
    }
  }
  if (!picture) picture = std::make_unique<VideoPicture>();
  picture->width = width;
  picture->height = height;
  picture->bgrx.resize(bytes);
  const std::weak_ptr<Shelf> shelf = m_shelf;
  return std::shared_ptr<VideoPicture>(picture.release(), [shelf](VideoPicture* p) { GiveBack(shelf, p); });
}

std::size_t CPicturePool::FreeCount() const {
  std::lock_guard guard(m_shelf->lock);
  return m_shelf->pictures.size();
}

void CPicturePool::GiveBack(const std::weak_ptr<Shelf>& weakShelf, VideoPicture* picture) {
  std::unique_ptr<VideoPicture> owned(picture);
  std::unique_ptr<VideoPicture> evicted;  // freed after the lock is gone, as is owned when not shelved
  const std::shared_ptr<Shelf> shelf = weakShelf.lock();
  if (!shelf || shelf->keep == 0) return;
  std::lock_guard guard(shelf->lock);
  auto& shelved = shelf->pictures;
  // When full, the oldest goes: after a change of size, pictures of the old size age out.
  if (shelved.size() >= shelf->keep) {
    evicted = std::move(shelved.front());
    shelved.erase(shelved.begin());
  }
  shelved.push_back(std::move(owned));
}
