// Lists the virtual camera device in KSCATEGORY_CAPTURE for as long as this library is loaded in the
// process: a process that links the library finds the device through the system device enumerator.
#include "outside/vcam/VcamDeviceProvider.h"
#include "platform/dshow/graph/CategoryGuids.h"

namespace {
class CVcamProviderRegistration {
 public:
  CVcamProviderRegistration()
      : m_token(RegisterDeviceCategoryProvider(KSCATEGORY_CAPTURE, &EnumerateVirtualCameraDevices)) {}
  ~CVcamProviderRegistration() { UnregisterDeviceCategoryProvider(m_token); }
  CVcamProviderRegistration(const CVcamProviderRegistration&) = delete;
  CVcamProviderRegistration& operator=(const CVcamProviderRegistration&) = delete;

 private:
  int m_token;
};

const CVcamProviderRegistration g_registration;
}  // namespace

// Referenced from every target that links the library (VcamLinkAnchor.cpp), so that a linker dropping
// unreferenced shared libraries (--as-needed) keeps this one, and with it the registration above.
extern "C" int OrnVcamLinkAnchor() { return 1; }
