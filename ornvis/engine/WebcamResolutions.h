#pragma once
// The webcam's resolution list and the rule that picks the capability closest to a wanted size.
#include <vector>

struct Resolution {
  int width;
  int height;
  bool operator==(const Resolution&) const = default;
};

// Adds a capability's size to the list when it is at least 320 x 176 and not listed yet.
void AddWebcamResolution(std::vector<Resolution>* list, int width, int height);
// An empty list gets 640 x 480; a longer one is sorted by width, then height.
void FinishWebcamResolutions(std::vector<Resolution>* list);

// |dw| + |dh|, doubled when one dimension is larger and the other smaller than wanted.
long long ResolutionDistance(const Resolution& entry, const Resolution& wanted);
// The first entry with the smallest distance below 100000; -1 when none is that close.
int ClosestResolution(const std::vector<Resolution>& entries, const Resolution& wanted);
