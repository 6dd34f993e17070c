#pragma once
// The main road as the program builds it, shared by the road test and the feed benchmark: Framecatch
// registered in a machine-wide folder of the process's own and created by its class id, a source of RGB24
// frames before it, a null renderer after it, and the camera feed's frame sink as its callback.
#include <filesystem>

#include "include/Framecatch.h"
#include "ornvis/engine/FeedState.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "tests/platform/dshow/kit/TestSource.h"

// Machine-wide state in a fresh folder (ORNVIS_ROOT) while alive, with Framecatch registered there through
// its own entry point.
class CFramecatchRegistration {
 public:
  explicit CFramecatchRegistration(const char* pluginPath);
  ~CFramecatchRegistration();
  bool Registered() const { return m_registered; }

 private:
  std::filesystem::path m_root;
  bool m_registered = false;
};

struct CFramecatchRoad {
  ~CFramecatchRoad() { Stop(); }
  // Creates Framecatch by its class id with FrameSinkRGB24 and `feed` as its callback, and connects
  // source -> Framecatch -> null renderer for frames of width x height, each frame `frameDuration` long.
  // S_OK, or the first failure.
  HRESULT Build(int width, int height, REFERENCE_TIME frameDuration, FeedState* feed);
  // Stops the graph and takes the three filters out of it; the filters themselves stay referenced here.
  void Stop();

  CGraphRef<IFramecatch> framecatch;
  CGraphRef<CTestSource> source;
  CGraphRef<IBaseFilter> grabber;
  CGraphRef<IBaseFilter> renderer;
  CGraphRef<IGraphBuilder> graph;
  CGraphRef<IMediaControl> control;
};
