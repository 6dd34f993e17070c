// Support.so loaded by file name, as the installer loads it, against a private PulseAudio server with
// three sinks (the virtual audio device's and two more). Sink names are short (the server refuses long
// ones), so the cut of a long name is shown with the buffer helper's own test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/base/Unicode.h"
#include "platform/base/WinTypes.h"
#include "support/Support.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PulseDaemon.h"

namespace {
using GetOsVersionFn = std::int32_t (*)();
using GetNameFn = void (*)(char16_t*);
using SetByNameFn = std::int32_t (*)(const char16_t*);

class SupportLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // PulseAudio is a peer the test script installs: a daemon that does not start is a fault, not a skip.
    ASSERT_TRUE(m_daemon.Running()) << "no PulseAudio server could be started";
    for (const char* name : {"ornvis_test_a", "ornvis_test_b"})
      ASSERT_TRUE(RunShell(std::string("pactl load-module module-null-sink sink_name=") + name + " >/dev/null"));
    m_library = dlopen(ORN_SUPPORT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_library, nullptr) << dlerror();
    m_getName = reinterpret_cast<GetNameFn>(dlsym(m_library, "GetDefAudioDeviceName"));
    m_setByName = reinterpret_cast<SetByNameFn>(dlsym(m_library, "SetDefAudioDeviceByName"));
    ASSERT_NE(m_getName, nullptr);
    ASSERT_NE(m_setByName, nullptr);
  }
  void TearDown() override {
    if (m_library != nullptr) dlclose(m_library);
  }

  // The default's name through the export, into a buffer of exactly the documented size (so one unit
  // too far is caught).
  std::u16string DefaultName() {
    auto buffer = std::make_unique<char16_t[]>(ORN_DEF_AUDIO_DEVICE_NAME_CAPACITY);
    buffer[0] = u'?';
    buffer[1] = 0;
    m_getName(buffer.get());
    return buffer.get();
  }
  static std::string ServerDefault() {
    std::string out = CommandOutput("pactl get-default-sink");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  CPulseDaemon m_daemon;
  void* m_library = nullptr;
  GetNameFn m_getName = nullptr;
  SetByNameFn m_setByName = nullptr;
};

TEST_F(SupportLibrary, ExportsItsThreeFunctionsByName) {
  auto version = reinterpret_cast<GetOsVersionFn>(dlsym(m_library, "GetOSVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 10);
  // Nothing else of the library's insides is exported.
  EXPECT_EQ(dlsym(m_library, "_ZN20CAudioDeviceSwitcher16EnumerateDevicesEv"), nullptr);
}

TEST_F(SupportLibrary, ReadsAndSetsTheDefaultSink) {
  EXPECT_EQ(Utf16ToUtf8(DefaultName()), ServerDefault());
  EXPECT_EQ(m_setByName(u"test_a"), S_OK);
  EXPECT_EQ(ServerDefault(), "ornvis_test_a");
  EXPECT_EQ(Utf16ToUtf8(DefaultName()), "ornvis_test_a");
  // The later of two matches.
  EXPECT_EQ(m_setByName(u"ornvis_test_"), S_OK);
  EXPECT_EQ(ServerDefault(), "ornvis_test_b");
}

TEST_F(SupportLibrary, RefusesAnUnknownNameAndAnEmptyText) {
  ASSERT_EQ(m_setByName(u"ornvis_test_a"), S_OK);
  EXPECT_EQ(m_setByName(u"no_such_sink"), static_cast<std::int32_t>(0x80070490));
  EXPECT_EQ(m_setByName(u"ORNVIS_TEST_B"), static_cast<std::int32_t>(0x80070490));  // case counts
  EXPECT_EQ(m_setByName(u""), E_INVALIDARG);
  EXPECT_EQ(m_setByName(nullptr), E_INVALIDARG);
  EXPECT_EQ(ServerDefault(), "ornvis_test_a");
}

TEST(SupportLibraryWithoutServer, LeavesTheBufferUntouched) {
  KeepPulseClientsPrivate();  // this test's runtime folder holds no server
  void* library = dlopen(ORN_SUPPORT_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto getName = reinterpret_cast<GetNameFn>(dlsym(library, "GetDefAudioDeviceName"));
  char16_t buffer[ORN_DEF_AUDIO_DEVICE_NAME_CAPACITY] = u"untouched";
  getName(buffer);
  EXPECT_EQ(std::u16string(buffer), u"untouched");
  dlclose(library);
}
}  // namespace
