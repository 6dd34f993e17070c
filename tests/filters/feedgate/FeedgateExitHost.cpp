// A program that loads the camera library by path, makes a camera filter through the library's class
// factory and ends with the filter still alive and the library still loaded, as a program that never
// released its camera does; with "run", the camera streams into a null renderer as it ends. Given the
// mixer library as well, a picture-in-picture mixer made the same way sits between camera and renderer and
// is left alive too. Its exit status tells whether ending that way was clean.
//
//   feedgate_exit_host CAMERA_LIBRARY idle|run [MIXER_LIBRARY]
#include <dlfcn.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "include/Feedgate.h"
#include "include/Insetmix.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/graph/GraphInterfaces.h"
#include "platform/dshow/graph/GraphPins.h"
#include "tests/support/PluginEntry.h"

namespace {
// The filter's first pin of that direction; the filter keeps it alive (nothing here is released).
IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  std::vector<CGraphRef<IPin>> pins = FilterPins(filter, wanted);
  return pins.empty() ? nullptr : pins.front().detach();
}

// Camera [-> mixer] -> null renderer, running; nothing is released.
bool RunIntoNullRenderer(IBaseFilter* camera, IBaseFilter* mixer) {
  IGraphBuilder* graph = nullptr;
  IBaseFilter* renderer = nullptr;
  if (CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                       reinterpret_cast<void**>(&graph)) != S_OK ||
      CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                       reinterpret_cast<void**>(&renderer)) != S_OK) {
    return false;
  }
  graph->AddFilter(camera, u"camera");
  graph->AddFilter(renderer, u"renderer");
  IBaseFilter* last = camera;
  if (mixer != nullptr) {
    graph->AddFilter(mixer, u"mixer");
    if (graph->ConnectDirect(FirstPin(camera, PINDIR_OUTPUT), FirstPin(mixer, PINDIR_INPUT), nullptr) != S_OK) {
      return false;
    }
    last = mixer;
  }
  if (graph->ConnectDirect(FirstPin(last, PINDIR_OUTPUT), FirstPin(renderer, PINDIR_INPUT), nullptr) != S_OK) {
    return false;
  }
  IMediaControl* control = nullptr;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  return control != nullptr && SUCCEEDED(control->Run());
}

// A filter made through the class factory of the library at path; NULL when that fails.
IBaseFilter* MakeFilter(const char* path, REFCLSID clsid) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  return CreateThroughClassFactory<IBaseFilter>(dlsym(library, "DllGetClassObject"), clsid, IID_IBaseFilter);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  IBaseFilter* camera = MakeFilter(argv[1], CLSID_OrnFeedgateSource);
  if (camera == nullptr) return 4;
  IBaseFilter* mixer = nullptr;
  if (argc > 3 && (mixer = MakeFilter(argv[3], CLSID_OrnInsetmixFilter)) == nullptr) return 5;
  if (argc > 2 && std::string(argv[2]) == "run") {
    if (!RunIntoNullRenderer(camera, mixer)) return 6;
    // Frames are flowing through every filter when the program ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return 0;
}
