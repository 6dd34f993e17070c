/*
 * Turns the attachment streams and cover pictures of a source into resource bag entries, and
 * passes embedded fonts to an installer. Both entry points read the file name and MIME type from
 * the stream's metadata, and an entry is added only when neither ends up empty. Fonts take both
 * routes: a TrueType attachment with both tags is installed and also listed.
 */
#include "splitter/Attachments.h"

#include <string>

#include "platform/base/Unicode.h"

namespace {

// A missing tag and an empty one both come back as an empty string.
std::string Tag(const AVStream* st, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(st->metadata, key, nullptr, 0);
  return e ? e->value : "";
}

struct CoverArt {
  AVCodecID codec;
  const char* mime;
  const char* extension;
};

const CoverArt kCoverArt[] = {{AV_CODEC_ID_MJPEG, "image/jpeg", ".jpg"},
                              {AV_CODEC_ID_PNG, "image/png", ".png"},
                              {AV_CODEC_ID_GIF, "image/gif", ".gif"},
                              {AV_CODEC_ID_BMP, "image/bmp", ".bmp"},
                              {AV_CODEC_ID_TIFF, "image/tiff", ".tiff"}};

void Append(CDSMResourceBag& bag, const std::string& name, const std::string& mime, const BYTE* data, int size) {
  const std::u16string wideName = Utf8ToUtf16(name), wideMime = Utf8ToUtf16(mime);
  bag.AppendResource(wideName.c_str(), nullptr, wideMime.c_str(), data, static_cast<DWORD>(size > 0 ? size : 0), 0);
}

}  // namespace

void AddAttachmentStream(const AVStream* st, CDSMResourceBag& bag, std::unique_ptr<CFontInstaller>& installer,
                         std::unique_ptr<CFontInstaller> (*makeInstaller)()) {
  const AVCodecParameters* par = st->codecpar;
  if (par->codec_type != AVMEDIA_TYPE_ATTACHMENT) return;
  if (par->codec_id == AV_CODEC_ID_TTF || par->codec_id == AV_CODEC_ID_OTF) {
    if (!installer) installer = makeInstaller ? makeInstaller() : std::make_unique<CFontInstaller>();
    // A negative size becomes 0 before the cast, which would otherwise turn it into a huge length.
    installer->InstallFont(par->extradata, static_cast<UINT>(par->extradata_size > 0 ? par->extradata_size : 0));
  }
  const std::string name = Tag(st, "filename"), mime = Tag(st, "mimetype");
  if (!name.empty() && !mime.empty()) Append(bag, name, mime, par->extradata, par->extradata_size);
}

void AddAttachedPicture(const AVStream* st, CDSMResourceBag& bag) {
  if (!(st->disposition & AV_DISPOSITION_ATTACHED_PIC) || st->attached_pic.size <= 0) return;
  std::string name = Tag(st, "filename"), mime = Tag(st, "mimetype");
  // The table only fills gaps: a PNG with just a file name keeps that name and gains image/png,
  // while an unlisted codec lacking either tag is left out below.
  for (const CoverArt& art : kCoverArt) {
    if (art.codec != st->codecpar->codec_id) continue;
    if (name.empty()) name = std::string("EmbeddedCover") + art.extension;
    if (mime.empty()) mime = art.mime;
  }
  if (!name.empty() && !mime.empty()) Append(bag, name, mime, st->attached_pic.data, st->attached_pic.size);
}
