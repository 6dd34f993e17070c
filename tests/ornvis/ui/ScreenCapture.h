#pragma once
// Reads a rectangle of the X screen back as RGB bytes (3 per pixel, rows top down), so tests can save what
// the server really shows. Kept apart: the X headers' macros clash with the test framework's names.
#include <cstdint>
#include <vector>

bool CaptureScreenRect(int x, int y, int width, int height, std::vector<std::uint8_t>& rgb);
