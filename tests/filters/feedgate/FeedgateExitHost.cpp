// A program that loads the camera library by path, makes a camera filter through the library's class
// factory and ends with the filter still alive and the library still loaded, as a program that never
// released its camera does; with "run", the camera streams into a null renderer as it ends. Its exit status
// tells whether ending that way was clean.
#include <dlfcn.h>

#include <string>

#include "include/Feedgate.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ClassTable.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/GraphInterfaces.h"

namespace {
// Camera -> null renderer, running; nothing is released.
bool RunIntoNullRenderer(IBaseFilter* camera) {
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
  IEnumPins* pins = nullptr;
  IPin* out = nullptr;
  IPin* in = nullptr;
  camera->EnumPins(&pins);
  pins->Next(1, &out, nullptr);
  renderer->EnumPins(&pins);
  pins->Next(1, &in, nullptr);
  if (graph->ConnectDirect(out, in, nullptr) != S_OK) return false;
  IMediaControl* control = nullptr;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  return control != nullptr && SUCCEEDED(control->Run());
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 3;
  auto getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(library, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  if (getClassObject == nullptr ||
      getClassObject(CLSID_OrnFeedgateSource, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) {
    return 4;
  }
  IBaseFilter* filter = nullptr;
  const HRESULT hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  factory->Release();
  if (hr != S_OK || filter == nullptr) return 5;
  if (argc > 2 && std::string(argv[2]) == "run" && !RunIntoNullRenderer(filter)) return 6;
  return 0;
}
