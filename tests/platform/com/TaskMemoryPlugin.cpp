// A plug-in that hands out and takes back task memory and BSTRs, as filters do across module boundaries.
#include <cstring>

#include "platform/com/Bstr.h"
#include "platform/com/TaskMemory.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

PLUGIN_EXPORT void* PluginAllocText(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  void* block = CoTaskMemAlloc(size);
  if (block != nullptr) std::memcpy(block, text, size);
  return block;
}

PLUGIN_EXPORT void PluginFree(void* block) { CoTaskMemFree(block); }

PLUGIN_EXPORT BSTR PluginAllocBstr(const char* utf8) { return BstrFromUtf8(utf8); }

PLUGIN_EXPORT void PluginFreeBstr(BSTR text) { SysFreeString(text); }
