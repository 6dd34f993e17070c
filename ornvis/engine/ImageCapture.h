#pragma once
// CImageCapture: the graph of the image source. The picture file is decoded, turned by the rotation in
// quarter turns, put bottom-up and letterboxed into the smallest standard frame size that holds it; the
// still-image source filter (loaded from its library) repeats that one buffer at the frame rate through the
// frame-tap filter, whose callback is the camera feed's 24-bit sink, to the colour converter and the
// windowless preview renderer in the owner's preview window. Created, run and deleted by the main window
// on the UI thread; path, rotation and frame rate are fixed for the object's life.
#include <string>
#include <vector>

#include "ornvis/engine/CaptureGraph.h"

class CImageCapture : public CCaptureGraph {
 public:
  // rotation: quarter turns, positive counter-clockwise, -3 to 3. Builds the whole graph; Ready() tells
  // whether it worked.
  CImageCapture(ICaptureOwner* owner, const std::string& path, HWND hwnd, int fps, CPiPEngine* pPiPEngine,
                int rotation);
  ~CImageCapture() override;

  // One entry: the frame size.
  bool FillResolutionList() override;
  // Zooms without resuming a paused picture.
  bool Zoom(int interpolation, BOOL zoomIn, int windowWidth, int windowHeight, int x, int y) override;

  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }

  // Stops the graph before pausing it, as Play does before running it.
  bool Pause() override;

 private:
  bool BuildGraph(const std::string& path, int fps, int rotation);
  // The first half of the build: the graph, the still-image source with the prepared picture handed to it.
  bool PreparePicture(const std::string& path, int fps, int rotation);
  // The whole file in *bytes; false after the file's error box.
  bool ReadPictureFile(const std::string& path, std::vector<BYTE>* bytes);
  // The grabber at the frame size, feeding the camera feed's 24-bit sink.
  bool ConfigFramecatch(int width, int height);
  void SetVideoResolution(int width, int height);

  // The frame the still-image source repeats. It keeps only a pointer to it, so the graph is released
  // before this goes (the destructor does so: members die before the base class's destructor runs).
  std::vector<BYTE> m_picture;
};
