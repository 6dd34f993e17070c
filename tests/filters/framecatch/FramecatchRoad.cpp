/*
 * Registers the plugin under a private root folder, then builds a graph that streams endless
 * frames through the filter made from that registration. A registration object has to be alive
 * before Build, since CoCreateInstance finds the class only through what DllRegisterServer wrote.
 * Build returns at the first failure and leaves what it has made so far in the members. Stop
 * clears the graph pointer, which makes a second call, such as the destructor's, return at once.
 */
#include "tests/filters/framecatch/FramecatchRoad.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ornvis/engine/CameraFeed.h"
#include "platform/base/ModuleLoader.h"
#include "platform/registry/Registry.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"

CFramecatchRegistration::CFramecatchRegistration(const char* pluginPath)
    : m_root(std::filesystem::temp_directory_path() / ("framecatch-road-" + std::to_string(getpid()))) {
  std::filesystem::create_directories(m_root);
  setenv("ORNVIS_ROOT", m_root.c_str(), 1);
  RegistryResetForTesting();
  HMODULE module = LoadLibrary(pluginPath);
  if (module == nullptr) return;
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  m_registered = reg != nullptr && reg() == S_OK;
  // What was registered outlasts the library, which CoCreateInstance loads again by itself.
  FreeLibrary(module);
}

CFramecatchRegistration::~CFramecatchRegistration() {
  RegistryResetForTesting();
  std::error_code ec;
  // The overload with an error code does not throw when removal fails, which a destructor must not
  // do.
  std::filesystem::remove_all(m_root, ec);
}

HRESULT CFramecatchRoad::Build(int width, int height, REFERENCE_TIME frameDuration, FeedState* feed) {
  HRESULT hr = CoCreateInstance(CLSID_OrnFramecatchFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IFramecatch,
                                framecatch.put_void());
  if (FAILED(hr)) return hr;
  // Callback and sizes are set before any pin connects: the sizes decide which types are accepted.
  framecatch->SetCallback(FrameSinkRGB24, feed);
  framecatch->SetInputSize(width, height);
  framecatch->SetOutputSize(width, height);

  TestSourceConfig config;
  config.format.subtype = MEDIASUBTYPE_RGB24;
  config.format.bitCount = 24;
  config.format.width = width;
  config.format.height = height;
  config.format.frameDuration = frameDuration;
  config.frameCount = 0;  // streams until stopped
  config.fillFrames = true;
  source = CTestSource::Create(config);
  grabber = Query<IBaseFilter>(framecatch.get(), IID_IBaseFilter);
  renderer = NewBuiltinFilter(CLSID_NullRenderer);
  graph = NewGraph();
  if (!source || !grabber || !renderer || !graph) return E_FAIL;
  if (FAILED(hr = graph->AddFilter(source.get(), u"source")) ||
      FAILED(hr = graph->AddFilter(grabber.get(), u"Ornvis Video Grabber")) ||
      FAILED(hr = graph->AddFilter(renderer.get(), u"renderer")))
    return hr;
  hr = graph->ConnectDirect(source->OutputPin(), FirstPin(grabber.get(), PINDIR_INPUT).get(), nullptr);
  if (FAILED(hr)) return hr;
  hr = graph->ConnectDirect(FirstPin(grabber.get(), PINDIR_OUTPUT).get(), FirstPin(renderer.get(), PINDIR_INPUT).get(),
                            nullptr);
  if (FAILED(hr)) return hr;
  control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  return control ? S_OK : E_NOINTERFACE;
}

void CFramecatchRoad::Stop() {
  if (!graph) return;
  if (control) control->Stop();
  graph->RemoveFilter(source.get());
  graph->RemoveFilter(grabber.get());
  graph->RemoveFilter(renderer.get());
  control = {};
  graph = {};
}
