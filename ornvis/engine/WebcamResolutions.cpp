/*
 * Collects the distinct webcam sizes worth offering, puts them in order once all are in, and
 * separately scores entries against a wanted size to find the closest.
 */
#include "ornvis/engine/WebcamResolutions.h"

#include <algorithm>
#include <cstdlib>

void AddWebcamResolution(std::vector<Resolution>* list, int width, int height) {
  // Smaller pictures are not worth offering as a camera.
  if (width < 320 || height < 176) return;
  Resolution size{width, height};
  if (std::find(list->begin(), list->end(), size) == list->end()) list->push_back(size);
}

void FinishWebcamResolutions(std::vector<Resolution>* list) {
  if (list->empty()) {
    list->push_back({640, 480});
    return;
  }
  // ChooseSize falls back to the front entry when the wanted size is not listed, so the narrowest
  // must come first.
  std::sort(list->begin(), list->end(), [](const Resolution& a, const Resolution& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
}

long long ResolutionDistance(const Resolution& entry, const Resolution& wanted) {
  // Widening before the subtraction keeps extreme sizes from overflowing an int.
  long long dw = static_cast<long long>(entry.width) - wanted.width;
  long long dh = static_cast<long long>(entry.height) - wanted.height;
  long long distance = std::llabs(dw) + std::llabs(dh);
  // Wanting 640x480, an 800x450 entry scores (160 + 30) * 2 = 380 and loses to 800x600 at 160 +
  // 120 = 280.
  if ((dw > 0 && dh < 0) || (dw < 0 && dh > 0)) distance *= 2;
  return distance;
}

int ClosestResolution(const std::vector<Resolution>& entries, const Resolution& wanted) {
  constexpr long long kFarthest = 100000;
  int best = -1;
  long long bestDistance = kFarthest;
  for (size_t i = 0; i < entries.size(); ++i) {
    long long distance = ResolutionDistance(entries[i], wanted);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
    }
  }
  return best;
}
