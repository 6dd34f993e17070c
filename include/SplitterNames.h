#pragma once
// The names the splitter's two filters are registered under, among the filters and in the video input
// device category. They do not carry the program's name, so whoever lists that category for cameras
// must leave them out by these names.
inline constexpr char16_t kOrnSplitterName[] = u"Orn Splitter";
inline constexpr char16_t kOrnSplitterSourceName[] = u"Orn Splitter Source";
