#pragma once
// CDisplayGrabber: the real screen, read from the X display named by $DISPLAY over a connection of the
// grabber's own.
#include "filters/screenline/ScreenGrabber.h"
#include "platform/devices/ScreenCapture.h"

class CDisplayGrabber : public CScreenGrabber {
 public:
  // A grabber connected to the display; NULL when no display can be reached.
  static std::unique_ptr<CScreenGrabber> Connect();

  SIZE ScreenSize() override { return m_capture.ScreenSize(); }
  bool Capture(const RECT& area, BYTE* dst, std::size_t dstBytes) override {
    return m_capture.Capture(area, dst, dstBytes);
  }

 private:
  CScreenCapture m_capture;
};
