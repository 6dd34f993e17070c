#pragma once
// What the tests know of the test webcam library: one class per kind of camera, each registered as a video
// input device under its own name, and the formats each offers (in capability order).
#include <cstdint>
#include <vector>

#include "platform/base/Guid.h"
#include "platform/dshow/core/MediaGuids.h"

// The platform's subtype of a four-character code.
constexpr GUID FourccSubtype(DWORD code) {
  GUID subtype = MakeGuid("00000000-0000-0010-8000-00AA00389B71");
  subtype.Data1 = code;
  return subtype;
}

inline constexpr DWORD kFourccRgb24 = 0;  // BI_RGB
inline constexpr DWORD kFourccYuy2 = MakeFourcc('Y', 'U', 'Y', '2');
inline constexpr DWORD kFourccYvyu = MakeFourcc('Y', 'V', 'Y', 'U');
inline constexpr DWORD kFourccMjpg = MakeFourcc('M', 'J', 'P', 'G');
inline constexpr DWORD kFourccH264 = MakeFourcc('H', '2', '6', '4');

struct TestWebcamFormat {
  DWORD code;  // kFourccRgb24 for bottom-up RGB24
  int width;
  int height;
};

struct TestWebcamKind {
  CLSID clsid;
  const char16_t* name;
  std::vector<TestWebcamFormat> formats;
  bool busy;  // another program holds it: starting fails with the sharing violation
  int capsSize = 128;  // what it says its capability records measure
};

inline constexpr CLSID CLSID_TestWebcamRgb = MakeGuid("5E0C1B7A-3D41-4C8F-A6E2-7B9D04C1A001");
inline constexpr CLSID CLSID_TestWebcamYuy2 = MakeGuid("5E0C1B7A-3D41-4C8F-A6E2-7B9D04C1A002");
inline constexpr CLSID CLSID_TestWebcamMjpg = MakeGuid("5E0C1B7A-3D41-4C8F-A6E2-7B9D04C1A003");
inline constexpr CLSID CLSID_TestWebcamBusy = MakeGuid("5E0C1B7A-3D41-4C8F-A6E2-7B9D04C1A004");
inline constexpr CLSID CLSID_TestWebcamH264 = MakeGuid("5E0C1B7A-3D41-4C8F-A6E2-7B9D04C1A005");
inline constexpr CLSID CLSID_TestWebcamMixed = MakeGuid("5E0C1B7A-3D41-4C8F-A6E2-7B9D04C1A006");
inline constexpr CLSID CLSID_TestWebcamH264Mjpg = MakeGuid("5E0C1B7A-3D41-4C8F-A6E2-7B9D04C1A007");
inline constexpr CLSID CLSID_TestWebcamH264Yuy2 = MakeGuid("5E0C1B7A-3D41-4C8F-A6E2-7B9D04C1A008");
inline constexpr CLSID CLSID_TestWebcamOddCaps = MakeGuid("5E0C1B7A-3D41-4C8F-A6E2-7B9D04C1A009");
inline constexpr CLSID CLSID_TestWebcamYvyu = MakeGuid("5E0C1B7A-3D41-4C8F-A6E2-7B9D04C1A00A");
inline constexpr CLSID CLSID_TestWebcamStudio = MakeGuid("5E0C1B7A-3D41-4C8F-A6E2-7B9D04C1A00B");
inline constexpr CLSID CLSID_TestWebcamYvyuOnly = MakeGuid("5E0C1B7A-3D41-4C8F-A6E2-7B9D04C1A00C");

// Every kind, in registration order.
inline const std::vector<TestWebcamKind>& TestWebcamKinds() {
  static const std::vector<TestWebcamKind> kinds = {
      {CLSID_TestWebcamRgb,
       u"Ornvis Test Webcam",
       {{kFourccRgb24, 1280, 720},
        {kFourccRgb24, 640, 480},
        {kFourccYuy2, 640, 480},
        {kFourccRgb24, 320, 240},
        {kFourccRgb24, 160, 120},
        {kFourccMjpg, 1280, 720},
        {kFourccRgb24, 640, 480}},
       false},
      {CLSID_TestWebcamYuy2, u"Ornvis YUY2 Webcam", {{kFourccYuy2, 640, 480}, {kFourccYuy2, 320, 240}}, false},
      {CLSID_TestWebcamMjpg, u"Ornvis MJPG Webcam", {{kFourccMjpg, 640, 480}, {kFourccMjpg, 1280, 720}}, false},
      {CLSID_TestWebcamBusy, u"Ornvis Busy Webcam", {{kFourccRgb24, 640, 480}}, true},
      {CLSID_TestWebcamH264, u"Ornvis H264 Webcam", {{kFourccH264, 640, 480}, {kFourccH264, 1280, 720}}, false},
      {CLSID_TestWebcamH264Mjpg, u"Ornvis H264 MJPG Webcam", {{kFourccH264, 640, 480}, {kFourccMjpg, 640, 480}}, false},
      // Its only YUV format shares just the width with the size a caller asks for.
      {CLSID_TestWebcamH264Yuy2, u"Ornvis H264 YUY2 Webcam", {{kFourccH264, 640, 480}, {kFourccYuy2, 640, 360}}, false},
      // Capability records of a size the program does not know: its formats cannot be listed or chosen.
      {CLSID_TestWebcamOddCaps, u"Ornvis Odd Caps Webcam", {{kFourccRgb24, 640, 480}}, false, 127},
      // A YUV layout the system converter does not read, listed after MJPEG.
      {CLSID_TestWebcamYvyu, u"Ornvis YVYU Webcam", {{kFourccMjpg, 640, 480}, {kFourccYvyu, 640, 480}}, false},
      // A YUV format at another height before MJPEG at the size a caller asks for.
      {CLSID_TestWebcamMixed, u"Ornvis Mixed Webcam", {{kFourccYuy2, 640, 360}, {kFourccMjpg, 640, 480}}, false},
      // The one the main window lists: its name, like a real camera's, does not say "Ornvis".
      {CLSID_TestWebcamStudio, u"Studio Test Webcam", {{kFourccRgb24, 640, 480}, {kFourccRgb24, 320, 240}}, false},
      // Nothing but a YUV layout the system converter does not read: only the decoder reaches it.
      {CLSID_TestWebcamYvyuOnly, u"Ornvis YVYU Only Webcam", {{kFourccYvyu, 640, 480}}, false},
  };
  return kinds;
}
