#pragma once
// What the demuxer does with attachment streams and attached pictures when it prepares a source: fonts are
// handed to the font installer, and every attachment or picture with a name and a MIME type is listed as a
// resource.
#include <memory>

#include "splitter/DSMResourceBag.h"
#include "splitter/FontInstaller.h"

extern "C" {
#include <libavformat/avformat.h>
}

// installer is made on the first font (by makeInstaller, the platform's by default) and kept by the caller.
void AddAttachmentStream(const AVStream* st, CDSMResourceBag& bag, std::unique_ptr<CFontInstaller>& installer,
                         std::unique_ptr<CFontInstaller> (*makeInstaller)() = nullptr);
// An attached cover picture; a known picture codec without name or MIME type gets "EmbeddedCover.<ext>" and
// its type. Pictures without data are skipped.
void AddAttachedPicture(const AVStream* st, CDSMResourceBag& bag);
