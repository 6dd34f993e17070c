#pragma once
// Where the inset goes in a bottom-up frame. The program gives the rectangle top-down, in frame pixels,
// and may hand over one that belongs to another frame size (the settings keep it across resolution
// changes), so the placement keeps only the part that lies inside the frame.
struct InsetPlacement {
  int x = 0;    // first column
  int row = 0;  // first image row, counted from the bottom line of the picture
  int width = 0;
  int height = 0;

  bool Empty() const { return width <= 0 || height <= 0; }
};

// The part of the rectangle (left, top, width, height; top measured from the top of the picture) that lies
// inside a frame of frameWidth x frameHeight, in image rows of the bottom-up frame; empty when none does.
InsetPlacement PlaceInset(int left, int top, int width, int height, int frameWidth, int frameHeight);
