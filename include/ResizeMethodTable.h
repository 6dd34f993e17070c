#pragma once
// The interpolation codes behind the output-quality choice, in the order of the choices, ended by -1.
// Choice i stores code i in the settings; the codes are OpenCV's: nearest neighbour, bilinear, bicubic,
// pixel-area relation, Lanczos over 8x8 neighbours.
inline constexpr int ResizeMethodTable[] = {0, 1, 2, 3, 4, -1};

// The code used when a stored one is not in the table (a damaged settings file): the first choice,
// which is also the settings' default.
inline constexpr int kDefaultResizeMethod = ResizeMethodTable[0];

// True for the codes the table offers. OpenCV knows further codes (and throws on others); only these
// may reach a resize.
constexpr bool IsValidResizeMethod(int code) {
  for (int i = 0; ResizeMethodTable[i] != -1; ++i) {
    if (ResizeMethodTable[i] == code) return true;
  }
  return false;
}

// The code itself when valid, else the default, so a bad setting still gives a picture.
constexpr int ValidResizeMethod(int code) { return IsValidResizeMethod(code) ? code : kDefaultResizeMethod; }
