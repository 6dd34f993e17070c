#pragma once
// The ladder of canvas sizes a digital zoom steps along: one table for wide frames, one for 4:3 frames.
// Each row is {width, height, area, pan step in pixels}; the pan step grows with the canvas so a drag
// moves a zoomed picture at a similar pace whatever the zoom.

struct CanvasRow {
  int width;
  int height;
  int area;
  int step;
};

struct CanvasTable {
  const CanvasRow* rows;
  int count;
};

// The 16:9 table (30 rows) and the 4:3 table (20 rows).
const CanvasTable& WideCanvasTable();
const CanvasTable& StandardCanvasTable();

// The table for a frame: the wide one when height / width (single precision) is below 0.66.
const CanvasTable& CanvasTableForFrame(int width, int height);

// The row of an area: the row with exactly that area, else the row before the first larger one (0 when
// that is the first row); -1 when every row is smaller.
int LookupCanvasRow(const CanvasTable& table, int area);
