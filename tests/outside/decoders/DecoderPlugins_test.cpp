// The decoder files as the program meets them: loaded by their Windows names' platform files, asked for
// their class through DllGetClassObject with IID_IBaseFilter, and told the program's settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "include/OrnDecoderSettings.h"
#include "ornvis/engine/DecoderSettings.h"
#include "outside/decoders/DecoderCallLog.h"
#include "platform/base/ModuleLoader.h"
#include "platform/com/ClassFactory.h"
#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/core/GraphRef.h"

namespace {

// Paths of the built plugin files, supplied as macros from outside this source.
const char* const kVideoPlugin = ORN_VIDEO_DECODER_PLUGIN;
const char* const kAudioPlugin = ORN_AUDIO_DECODER_PLUGIN;

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// A decoder made from its file; holds the module until the filter is gone.
class CLoadedDecoder {
 public:
  // Stops at the first step that fails. The results then keep E_FAIL or the error received, and
  // filter stays empty, so tests check createResult before using filter.
  CLoadedDecoder(const char* path, REFCLSID clsid) : m_module(LoadLibrary(path)) {
    if (m_module == nullptr) return;
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(m_module, "DllGetClassObject"));
    if (getClassObject == nullptr) return;
    // Local on purpose to this constructor: the factory is released on return, leaving filter as
    // the one reference this object holds into the module.
    CGraphRef<IClassFactory> factory;
    factoryResult = getClassObject(clsid, IID_IClassFactory, factory.put_void());
    if (factoryResult == S_OK) createResult = factory->CreateInstance(nullptr, IID_IBaseFilter, filter.put_void());
  }
  ~CLoadedDecoder() {
    // The filter's code lives in the module, so it has to be released before FreeLibrary. Left to
    // the member's own destructor, the release would come after this body, with the module already
    // gone.
    filter = {};
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  CLoadedDecoder(const CLoadedDecoder&) = delete;
  CLoadedDecoder& operator=(const CLoadedDecoder&) = delete;

  // Needs a loaded module. It still works after filter has been cleared, because the module is
  // freed in the destructor. E_FAIL means that the export was not found.
  HRESULT CanUnloadNow() {
    auto canUnload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m_module, "DllCanUnloadNow"));
    return canUnload != nullptr ? canUnload() : E_FAIL;
  }

  HRESULT factoryResult = E_FAIL;
  HRESULT createResult = E_FAIL;
  CGraphRef<IBaseFilter> filter;

 private:
  HMODULE m_module;
};

// One logged settings call. The defaulted comparison lets whole vectors of calls be compared, so
// order, slot and arguments all count.
struct Call {
  LONG slot;
  std::vector<LONG> args;
  bool operator==(const Call&) const = default;
};

// Reads the filter's call log through its own interface. A filter without that interface gives an
// empty list, the same as one with no calls.
std::vector<Call> RecordedCalls(IBaseFilter* filter) {
  std::vector<Call> calls;
  CGraphRef<IOrnDecoderCallLog> log;
  if (filter->QueryInterface(IID_IOrnDecoderCallLog, log.put_void()) != S_OK) return calls;
  LONG count = 0;
  log->GetCallCount(&count);
  for (LONG i = 0; i < count; ++i) {
    DecoderSettingsCall c{};
    log->GetCall(i, &c);
    // Copies just the argCount arguments in use, so unused places in the record cannot upset a
    // comparison.
    calls.push_back({c.slot, std::vector<LONG>(c.args, c.args + c.argCount)});
  }
  return calls;
}

TEST(DecoderPluginsTest, TheProgramsFileNamesMapToTheBuiltFiles) {
  // The build path's folder is cut off, because the mapping yields a bare file name.
  EXPECT_EQ(MapModuleFileName(kOrnVideoDecoderFile), std::filesystem::path(kVideoPlugin).filename().string());
  EXPECT_EQ(MapModuleFileName(kOrnAudioDecoderFile), std::filesystem::path(kAudioPlugin).filename().string());
}

TEST(DecoderPluginsTest, EachFileServesItsFilterClassOnly) {
  const struct {
    const char* path;
    CLSID clsid;
    HRESULT expected;
  } cases[] = {
      {kVideoPlugin, CLSID_OrnVideoDecoder, S_OK},
      {kAudioPlugin, CLSID_OrnAudioDecoder, S_OK},
      {kVideoPlugin, CLSID_OrnAudioDecoder, CLASS_E_CLASSNOTAVAILABLE},
      {kAudioPlugin, CLSID_OrnVideoDecoder, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const auto& c : cases) {
    CLoadedDecoder decoder(c.path, c.clsid);
    EXPECT_EQ(decoder.factoryResult, c.expected) << c.path;
    // For a class the file does not serve, the refused factory is the whole check; there is no
    // filter to ask.
    if (c.expected != S_OK) continue;
    ASSERT_EQ(decoder.createResult, S_OK) << c.path;
    CLSID clsid{};
    EXPECT_EQ(decoder.filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, c.clsid) << c.path;
  }
}

// Watches DllCanUnloadNow change from S_FALSE to S_OK as the filter is released, with the module
// loaded throughout.
TEST(DecoderPluginsTest, AFileMayBeUnloadedOnlyOnceItsDecoderIsGone) {
  for (const auto& [path, clsid] : {std::pair{kVideoPlugin, CLSID_OrnVideoDecoder},
                                    std::pair{kAudioPlugin, CLSID_OrnAudioDecoder}}) {
    CLoadedDecoder decoder(path, clsid);
    ASSERT_EQ(decoder.createResult, S_OK) << path;
    EXPECT_EQ(decoder.CanUnloadNow(), S_FALSE) << path << ": its filter is alive";
    // Drops the object's last reference into the module; its factory was already released in the
    // constructor.
    decoder.filter = {};
    EXPECT_EQ(decoder.CanUnloadNow(), S_OK) << path;
  }
}

TEST(DecoderPluginsTest, TheVideoDecoderHearsTheWebcamPathsSettingsInOrder) {
  CLoadedDecoder decoder(kVideoPlugin, CLSID_OrnVideoDecoder);
  ASSERT_EQ(decoder.createResult, S_OK);
  CGraphRef<IOrnVideoSettings> settings;
  ASSERT_EQ(decoder.filter->QueryInterface(IID_IOrnVideoSettings, settings.put_void()), S_OK);
  // The listed slots take the calls.
  EXPECT_EQ(settings->SetInputFormat(0, TRUE), S_OK);
  EXPECT_EQ(settings->SetAcceleration(3), S_OK);
  EXPECT_EQ(settings->SetOutputFormat(0, TRUE), S_OK);
  EXPECT_EQ(settings->SetOutputOption(7), S_OK);
  // The four direct calls above may be in the log already, so their count marks where the
  // program's own calls begin.
  const size_t before = RecordedCalls(decoder.filter.get()).size();

  ApplyVideoDecoderSettings(settings.get(), VideoDecoderCaller::WebcamCompressed);
  std::vector<Call> expected;
  // The order is part of the check: 11 and 12 come after 17, so the indices cannot be replaced by
  // a plain count from 0 to 17.
  for (LONG i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 11, 12}) expected.push_back({11, {i, TRUE}});
  expected.push_back({21, {3}});
  // Index 2 is left out, so a call that switches it on would fail the comparison.
  for (LONG i : {0, 1, 3, 4, 5, 6, 7}) expected.push_back({23, {i, TRUE}});
  expected.push_back({43, {7}});
  const std::vector<Call> all = RecordedCalls(decoder.filter.get());
  // Without this check a shorter log would put the start of the range below past its end.
  ASSERT_GE(all.size(), before);
  EXPECT_EQ(std::vector<Call>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), expected);
}

TEST(DecoderPluginsTest, TheAudioDecoderReportsFormatsSwitchedOnAfterTheProgramsCalls) {
  CLoadedDecoder decoder(kAudioPlugin, CLSID_OrnAudioDecoder);
  ASSERT_EQ(decoder.createResult, S_OK);
  CGraphRef<IOrnAudioSettings> settings;
  ASSERT_EQ(decoder.filter->QueryInterface(IID_IOrnAudioSettings, settings.put_void()), S_OK);

  // A fresh decoder has every format off: the program switches each on.
  EXPECT_EQ(ApplyAudioDecoderSettings(settings.get()), S_OK);
  std::vector<Call> first;
  // Each of the 27 formats is asked about and then switched on, in pairs: 27 * 2 calls and the
  // closing one make 55.
  for (LONG i = 0; i <= 26; ++i) {
    first.push_back({6, {i}});
    first.push_back({7, {i, TRUE}});
  }
  first.push_back({9, {3, FALSE}});
  // Compares the whole log, not a part from some mark on, so it also shows that nothing was logged
  // before the program's calls.
  EXPECT_EQ(RecordedCalls(decoder.filter.get()), first);

  // Asked again, it answers "on" for all of them, so only the questions and the bitstream call follow.
  EXPECT_EQ(ApplyAudioDecoderSettings(settings.get()), S_OK);
  std::vector<Call> second;
  for (LONG i = 0; i <= 26; ++i) second.push_back({6, {i}});
  second.push_back({9, {3, FALSE}});
  const std::vector<Call> all = RecordedCalls(decoder.filter.get());
  // 55 + 28 = 83 calls in all. Checking the sum first makes sure that the log reaches past the
  // first round before it is cut there.
  ASSERT_EQ(all.size(), first.size() + second.size());
  EXPECT_EQ(std::vector<Call>(all.begin() + static_cast<std::ptrdiff_t>(first.size()), all.end()), second);
}

}  // namespace
