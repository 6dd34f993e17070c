/*
 * Builds a grabber and hands it out only once its capture has opened.
 */
#include "filters/screenline/DisplayGrabber.h"

#include <new>

std::unique_ptr<CScreenGrabber> CDisplayGrabber::Connect() {
  auto grabber = std::unique_ptr<CDisplayGrabber>(new (std::nothrow) CDisplayGrabber());
  if (grabber == nullptr || !grabber->m_capture.Open()) return nullptr;
  return grabber;
}
