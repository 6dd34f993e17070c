#pragma once
// What the tests know of the source test library.
#include "platform/base/Guid.h"

inline constexpr CLSID CLSID_SourceTestPlugin = MakeGuid("7A3C0E51-6B2D-4F80-9C14-2E5D8B6A0F01");
inline constexpr char16_t kSourceTestPluginName[] = u"Ornvis Source Registration Test";
