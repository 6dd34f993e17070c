#pragma once
// The program's pictures (icon 128, bitmaps 131, 132, 140, 141), drawn at run time: small, plain shapes.
#include <wx/bitmap.h>
#include <wx/icon.h>

wxIcon LoadProgramIcon();            // 128
wxBitmap LoadButtonBitmap(int id);   // 131 pause, 132 play, 140 rotate left, 141 rotate right
