#pragma once
// A 3D disc's two views for tests: the "stereo_views.m2ts" fixture with its second H.264 stream (PID 0x1012,
// stream 1) under the MVC stream type, as a disc carries its second view.
#include <string>

// Its path (made once, beside the fixture); empty when the fixture cannot be made.
std::string StereoViewsPath();
