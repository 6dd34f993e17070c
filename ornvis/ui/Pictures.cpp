/*
 * Paints the program icon and the button pictures with wxMemoryDC over the white square that Blank
 * returns. A bitmap must leave its device context before other code uses it; the icon does this by
 * ending a scope, the button picture by selecting wxNullBitmap.
 */
#include "ornvis/ui/Pictures.h"

#include <wx/dcmemory.h>

#include "ornvis/ui/CommandIds.h"

namespace {

// A new bitmap's pixels are undefined until Clear fills them.
wxBitmap Blank(int size) {
  wxBitmap bitmap(size, size, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  return bitmap;
}

}  // namespace

wxIcon LoadProgramIcon() {
  wxBitmap bitmap = Blank(32);
  {
    // This context must end before CopyFromBitmap reads the bitmap.
    wxMemoryDC dc(bitmap);
    dc.SetPen(wxPen(wxColour(20, 60, 120), 2));
    dc.SetBrush(wxBrush(wxColour(40, 110, 200)));
    dc.DrawRoundedRectangle(2, 8, 22, 16, 3);
    wxPoint lens[3] = {{24, 12}, {30, 8}, {30, 24}};
    dc.DrawPolygon(3, lens);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawCircle(13, 16, 4);
  }
  wxIcon icon;
  icon.CopyFromBitmap(bitmap);
  return icon;
}

wxBitmap LoadButtonBitmap(int id) {
  wxBitmap bitmap = Blank(18);
  wxMemoryDC dc(bitmap);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxColour(40, 40, 40)));
  switch (id) {
    case IDB_PAUSE:
      dc.DrawRectangle(4, 3, 4, 12);
      dc.DrawRectangle(10, 3, 4, 12);
      break;
    case IDB_PLAY: {
      wxPoint play[3] = {{5, 3}, {15, 9}, {5, 15}};
      dc.DrawPolygon(3, play);
      break;
    }
    case IDB_ROTATE_LEFT:
    case IDB_ROTATE_RIGHT: {
      bool left = id == IDB_ROTATE_LEFT;
      dc.SetPen(wxPen(wxColour(40, 40, 40), 2));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      // Angles run counter-clockwise from three o'clock: 0 to 270 leaves the lower right quarter
      // open, -90 to 180 the lower left.
      dc.DrawEllipticArc(3, 4, 12, 12, left ? 0 : -90, left ? 270 : 180);
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(wxColour(40, 40, 40)));
      wxPoint headLeft[3] = {{1, 4}, {8, 1}, {8, 8}};
      wxPoint headRight[3] = {{17, 4}, {10, 1}, {10, 8}};
      dc.DrawPolygon(3, left ? headLeft : headRight);
      break;
    }
    // An unknown id gives the blank white square.
    default:
      break;
  }
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}
