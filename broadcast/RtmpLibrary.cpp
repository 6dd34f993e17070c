/*
 * Opens librtmp at run time and fills a table of function pointers from it. Load has to succeed
 * before Bind, and Bind before a call through the table. A failure of either comes back as text
 * for the caller to report.
 */
#include "broadcast/RtmpLibrary.h"

CRtmpLibrary g_RtmpLibrary;
std::string g_RtmpLoadError;

namespace {
template <typename F>
bool BindOne(HMODULE module, const char* name, F* target, std::string* missing) {
  *target = reinterpret_cast<F>(GetProcAddress(module, name));
  // Only the first miss is recorded; later ones leave the name alone.
  if (*target == nullptr && missing->empty()) *missing = name;
  return *target != nullptr;
}
}  // namespace

bool CRtmpLibrary::Load(const std::string& file, std::string* error) {
  // A repeated call keeps the module already loaded and does not look at the file name.
  if (m_module != nullptr) return true;
  m_module = LoadLibrary(file);
  if (m_module == nullptr) *error = GetModuleErrorText();
  return m_module != nullptr;
}

bool CRtmpLibrary::Bind(std::string* missing) {
  missing->clear();
  if (m_module == nullptr) {
    *missing = "RTMP_Alloc";
    return false;
  }
  bool ok = BindOne(m_module, "RTMP_Alloc", &Alloc, missing);
  // Using &= rather than && goes on after a miss, so every pointer is set, to its function or to
  // null.
  ok &= BindOne(m_module, "RTMP_Free", &Free, missing);
  ok &= BindOne(m_module, "RTMP_Init", &Init, missing);
  ok &= BindOne(m_module, "RTMP_SetupURL", &SetupURL, missing);
  ok &= BindOne(m_module, "RTMP_Close", &Close, missing);
  ok &= BindOne(m_module, "RTMP_EnableWrite", &EnableWrite, missing);
  ok &= BindOne(m_module, "RTMP_Connect", &Connect, missing);
  ok &= BindOne(m_module, "RTMP_ConnectStream", &ConnectStream, missing);
  ok &= BindOne(m_module, "RTMP_IsConnected", &IsConnected, missing);
  ok &= BindOne(m_module, "RTMP_IsTimedout", &IsTimedout, missing);
  ok &= BindOne(m_module, "RTMP_LibVersion", &LibVersion, missing);
  ok &= BindOne(m_module, "RTMP_Write", &Write, missing);
  ok &= BindOne(m_module, "RTMP_Socket", &Socket, missing);
  return ok;
}

void CRtmpLibrary::Unload() {
  if (m_module != nullptr) FreeLibrary(m_module);
  m_module = nullptr;
}
