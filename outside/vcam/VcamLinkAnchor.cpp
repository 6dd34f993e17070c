// Compiled into every target that links ornvcam. Nothing calls into the library by name (the device is
// found through the system device enumerator), so without this reference the linker's --as-needed would
// leave the library unloaded and the device unlisted.
extern "C" int OrnVcamLinkAnchor();

namespace {
[[gnu::used]] int (*const g_vcamLinkAnchor)() = &OrnVcamLinkAnchor;
}
