#pragma once
// What the tests know of the module-frame test plug-in: its classes and the interface its object answers.
#include "platform/com/Unknown.h"

// Registered as a COM class, as a filter (legacy category) and in the video input device category.
inline constexpr CLSID CLSID_TestPluginSource = MakeGuid("5E0A7C31-2F4B-4D6E-8A19-3C5B7D9E1F01");
// COM classes only: their creation functions fail, one with an object and a failure code, one with no
// object at all.
inline constexpr CLSID CLSID_TestPluginFailing = MakeGuid("5E0A7C31-2F4B-4D6E-8A19-3C5B7D9E1F02");
inline constexpr CLSID CLSID_TestPluginNoObject = MakeGuid("5E0A7C31-2F4B-4D6E-8A19-3C5B7D9E1F03");
inline constexpr IID IID_ITestPluginObject = MakeGuid("5E0A7C31-2F4B-4D6E-8A19-3C5B7D9E1F10");

inline constexpr char16_t kTestPluginSourceName[] = u"Ornvis Module Frame Test Source";
// When set, the plug-in appends "load <clsid>\n" and "unload <clsid>\n" lines to this file from its
// load/unload hooks.
inline constexpr char kTestPluginLogVariable[] = "ORN_TEST_PLUGIN_LOG";

struct ITestPluginObject : public IUnknown {
  // 1 for the first object created since the library was (last) loaded, 2 for the next, and so on.
  virtual int SerialInThisLoad() = 0;
};
