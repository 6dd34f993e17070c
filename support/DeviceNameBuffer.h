#pragma once
// The caller's buffer of GetDefAudioDeviceName: ORN_DEF_AUDIO_DEVICE_NAME_CAPACITY units, never more.
#include <string_view>

// Writes the name as UTF-16 with its NUL; a name that does not fit is cut so that it does, never inside a
// character (a surrogate pair stays whole or goes whole).
void CopyCappedDeviceName(std::string_view utf8, char16_t* out);
