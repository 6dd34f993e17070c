#pragma once
// The installer's library, Support.so: what the installer may call, by these exact names, without C++
// name mangling. Texts are UTF-16 (char16_t), NUL-terminated.
#include <cstdint>

// Units (char16_t, NUL included) of the buffer GetDefAudioDeviceName writes into: it never writes more,
// and a longer device ID is cut at a character boundary to fit.
#define ORN_DEF_AUDIO_DEVICE_NAME_CAPACITY 260

extern "C" {
// The Windows version code 0 to 10 of the running system (10: 10.0 build 17763 or later).
std::int32_t GetOSVersion(void);
// Writes the default playback device's ID into out (at least ORN_DEF_AUDIO_DEVICE_NAME_CAPACITY units), or
// "No default device found." when there is none. out is left untouched when the sound server cannot be
// asked, or when out is null.
void GetDefAudioDeviceName(char16_t* out);
// Makes the last playback device whose ID contains text (case-sensitive) the default for every role.
// Returns 0 when done; E_INVALIDARG (0x80070057) for a null or empty text (an empty text would match every
// device); 0x80070490 when no device's ID contains it; another failure code when the server cannot be
// asked. A caller that declares it without a result loses nothing.
std::int32_t SetDefAudioDeviceByName(const char16_t* text);
}
