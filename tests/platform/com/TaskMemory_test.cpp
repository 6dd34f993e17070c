/*
 * Checks the COM rules for task memory and BSTRs within one module and across a shared-library
 * boundary. The cross-module test loads a plug-in, looks up its C entry points by name and passes
 * blocks both ways, then unloads the plug-in while its blocks are still held. Resizing, reading
 * and freeing them afterwards works only if no block depends on the plug-in's own code or data.
 */
#include "platform/com/TaskMemory.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/Bstr.h"

namespace {
// The test plug-in, unloaded again by the destructor.
class TestPlugin {
 public:
  // RTLD_NOW resolves the plug-in's functions during loading, so an unresolved one shows up in
  // Loaded() and not at a later call.
  TestPlugin() : m_handle(dlopen(ORN_TASK_MEMORY_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {}
  ~TestPlugin() { Unload(); }
  TestPlugin(const TestPlugin&) = delete;
  TestPlugin& operator=(const TestPlugin&) = delete;

  bool Loaded() const { return m_handle != nullptr; }
  void Unload() {
    if (m_handle != nullptr) dlclose(m_handle);
    // Clearing the handle lets the destructor run after an explicit Unload() without closing
    // twice.
    m_handle = nullptr;
  }
  // Pointers returned from here dangle once Unload() has closed the library.
  template <class Fn>
  Fn Get(const char* name) {
    return reinterpret_cast<Fn>(dlsym(m_handle, name));
  }

 private:
  void* m_handle;
};
}  // namespace

TEST(TaskMemory, ReallocKeepsContentAndFollowsThePlatformEdgeRules) {
  char* block = static_cast<char*>(CoTaskMemRealloc(nullptr, 6));  // NULL block: allocates
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "Ornvis", 6);
  // Growing from 6 bytes to 1 MiB will usually move the block, so the old content has to be
  // carried over.
  block = static_cast<char*>(CoTaskMemRealloc(block, 1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, 6), "Ornvis");
  EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);  // frees; the leak checker sees it if it did not
  CoTaskMemFree(nullptr);
}

TEST(TaskMemory, ZeroByteBlocksAreDistinctAndUsable) {
  void* a = CoTaskMemAlloc(0);
  void* b = CoTaskMemAlloc(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  CoTaskMemFree(a);
  CoTaskMemFree(b);
}

TEST(TaskMemory, BlocksPassBetweenModulesAndOutliveThePlugInThatMadeThem) {
  TestPlugin plugin;
  ASSERT_TRUE(plugin.Loaded()) << dlerror();
  auto allocText = plugin.Get<void* (*)(const char*)>("PluginAllocText");
  auto pluginFree = plugin.Get<void (*)(void*)>("PluginFree");
  auto allocBstr = plugin.Get<BSTR (*)(const char*)>("PluginAllocBstr");
  auto freeBstr = plugin.Get<void (*)(BSTR)>("PluginFreeBstr");
  ASSERT_TRUE(allocText && pluginFree && allocBstr && freeBstr);

  // The program's block freed by the plug-in.
  void* ours = CoTaskMemAlloc(64);
  ASSERT_NE(ours, nullptr);
  pluginFree(ours);
  BSTR ourText = SysAllocString(u"Caméra");
  freeBstr(ourText);

  // The plug-in's blocks, grown and freed by the program after the plug-in is gone.
  char* text = static_cast<char*>(allocText("Feedgate"));
  BSTR name = allocBstr("Ornvis Video Driver");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(name, nullptr);
  plugin.Unload();
  text = static_cast<char*>(CoTaskMemRealloc(text, 4096));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Feedgate");
  CoTaskMemFree(text);
  EXPECT_EQ(BstrToUtf8(name), "Ornvis Video Driver");
  SysFreeString(name);
}
