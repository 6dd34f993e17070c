#pragma once
// CRecordingGraph: what the two recording sources (picture and sound) share beyond the capture graph
// toolkit: a sample grabber after the source that hands each buffer to an embedded callback object, and a
// Null Renderer that ends the graph. Failures become the error text (each class has its own wording).
//
// The grabber holds the callback object, which lives inside the derived capture object: the derived
// destructor calls DetachGrabber before its members go, and a rebuild calls it first.
#include <utility>

#include "ornvis/engine/CaptureGraph.h"

class CRecordingGraph : public CCaptureGraph {
 public:
  struct GrabberTexts {
    const char* create;   // creating the Sample Grabber failed (result code)
    const char* query;    // it does not answer ISampleGrabber (result code)
    const char* add;      // adding it to the graph failed (result code)
    const char* pins;     // it has no input or output pin
    const char* connect;  // the source's pin does not connect to it (result code)
  };
  explicit CRecordingGraph(CCaptureTexts texts)
      : CCaptureGraph(nullptr, std::move(texts), Reporting::ErrorText) {}

 protected:
  // Adds the Sample Grabber under name and connects pSourceOut to it; m_pSampleGrabber and the grabber's
  // pins (the caller releases them) on success.
  bool AddSampleGrabber(IPin* pSourceOut, const char16_t* name, const GrabberTexts& texts, IPin** ppGrabberIn,
                        IPin** ppGrabberOut);
  // Stops the graph and has the grabber let go of the callback object.
  void DetachGrabber();

  ISampleGrabber* m_pSampleGrabber = nullptr;
};
