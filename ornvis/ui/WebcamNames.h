#pragma once
// The webcam list of the main window: the friendly names of the video input devices, without the
// program's own virtual camera.
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

// Friendly names of the video input category, in the enumerator's order. S_OK (an empty category gives
// an empty list); a failure of the enumerator's creation or of the category's enumeration comes back
// with *failedStep 1 or 2.
HRESULT EnumerateVideoInputNames(std::vector<std::string>& names, int* failedStep);

// Whether a name of the video input category is one of the program's own filters: it contains "Ornvis"
// (case-sensitive), or it is one of the splitter's two filters.
bool IsOwnFilterName(const std::string& name);

// The names a user may pick: every name that is none of the program's own filters and does not equal the
// virtual camera's name (case-sensitive).
std::vector<std::string> SelectableWebcams(const std::vector<std::string>& names, const std::string& virtualName);
