/*
 * Describes a subtitle stream as DirectShow media types appended to the caller's vector. The main
 * type holds a fixed header with language and track name, followed by the codec's private data.
 * DVD subtitles from "mp4" and "mpeg" get a generated VobSub index text in place of the bare
 * private data, and those from "mpeg" also get a second, sub-picture type with the video size.
 * Building can also change the stream itself, by setting its forced disposition.
 */
#include "splitter/SubtitleMediaTypes.h"

#include <algorithm>
#include <cstring>

#include "platform/base/Unicode.h"
#include "splitter/MediaFormatBlocks.h"
#include "splitter/MediaTypeUtil.h"
#include "splitter/SplitterGuids.h"

namespace {

constexpr char kVobSubIndexHeader[] = "# VobSub index file, v7 (do not modify this line!)\n";
// Sixteen colours, written into the index only for "mpeg".
constexpr char kDefaultPalette[] =
    "palette: 000000,e0e0e0,808080,202020,3333fa,1111bb,fa3333,bb1111,33fa33,11bb11,fafa33,bbbb11,fa33fa,"
    "bb11bb,33fafa,11bbbb\n";

// An unlisted codec gets GUID_NULL; the media type is still built and offered with it.
GUID SubtitleSubtype(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_DVD_SUBTITLE: return MEDIASUBTYPE_VOBSUB;
    case AV_CODEC_ID_TEXT:
    case AV_CODEC_ID_MOV_TEXT:
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_SRT: return MEDIASUBTYPE_UTF8;
    case AV_CODEC_ID_SSA:
    case AV_CODEC_ID_ASS: return MEDIASUBTYPE_ASS;
    case AV_CODEC_ID_HDMV_PGS_SUBTITLE: return MEDIASUBTYPE_HDMVSUB;
    case AV_CODEC_ID_DVB_SUBTITLE: return MEDIASUBTYPE_DVB_SUBTITLES;
    default: return GUID_NULL;
  }
}

bool CarriesNoPrivateData(AVCodecID id) {
  return id == AV_CODEC_ID_TEXT || id == AV_CODEC_ID_MOV_TEXT || id == AV_CODEC_ID_SUBRIP || id == AV_CODEC_ID_SRT;
}

// The size DVD subtitles are drawn for: the first video stream's, else PAL.
void VideoSize(const AVFormatContext* ctx, int* width, int* height) {
  *width = 720;
  *height = 576;
  // A null context leaves the default size. Video streams whose size is not known yet are passed
  // over.
  for (unsigned i = 0; ctx && i < ctx->nb_streams; ++i) {
    const AVCodecParameters* par = ctx->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->width > 0 && par->height > 0) {
      *width = par->width;
      *height = par->height;
      return;
    }
  }
}

std::string VobSubIndex(const AVFormatContext* ctx, const AVCodecParameters* par, bool withPalette) {
  const std::string privateText(reinterpret_cast<const char*>(par->extradata ? par->extradata : nullptr),
                                par->extradata ? par->extradata_size : 0);
  std::string index = kVobSubIndexHeader;
  // Looks at position 0 only. Private text that opens with its own size line keeps it; otherwise a
  // line such as "size: 720x576" goes in front, because the drawing positions depend on it.
  if (privateText.rfind("size:", 0) != 0) {
    int width = 0, height = 0;
    VideoSize(ctx, &width, &height);
    index += "size: " + std::to_string(width) + "x" + std::to_string(height) + "\n";
  }
  if (withPalette) index += kDefaultPalette;
  // The private text comes last, after the header, the size and the palette.
  return index + privateText;
}

std::vector<BYTE> InfoBlock(const AVStream* st, const BYTE* data, std::size_t size) {
  // Zero-filled, so the language code and the track name need no terminator written after them.
  std::vector<BYTE> block(sizeof(SubtitleInfoBlock) + size, 0);
  auto* info = reinterpret_cast<SubtitleInfoBlock*>(block.data());
  // Tells the reader where the private data starts: directly behind the fixed header.
  info->dwOffset = sizeof(SubtitleInfoBlock);
  const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0);
  // A missing or empty language tag becomes "und", the ISO code for undetermined; longer tags are
  // cut to three bytes below.
  const char* code = lang && lang->value[0] ? lang->value : "und";
  std::memcpy(info->IsoLang, code, std::min<std::size_t>(std::strlen(code), 3));
  if (const AVDictionaryEntry* title = av_dict_get(st->metadata, "title", nullptr, 0)) {
    std::u16string name = Utf8ToUtf16(title->value);
    if (name.size() > 255) name.resize(255);  // keep the terminating zero inside the 256 characters
    std::memcpy(info->TrackName, name.data(), name.size() * sizeof(WCHAR));
  }
  // With size 0 the data pointer may be null, so the copy is skipped.
  if (size) std::memcpy(block.data() + sizeof(SubtitleInfoBlock), data, size);
  return block;
}

}  // namespace

HRESULT BuildSubtitleMediaTypes(const AVFormatContext* ctx, AVStream* st, const std::string& container,
                                std::vector<AM_MEDIA_TYPE>* mtypes) {
  AVCodecParameters* par = st->codecpar;
  // Refused before anything is written, so both the stream and the vector stay as they were.
  if (par->codec_id == AV_CODEC_ID_DVB_TELETEXT) return E_FAIL;

  // The forced mark is the top bit of the first private byte. It is stored in the disposition,
  // where the stream choice looks for forced subtitles.
  if (par->codec_id == AV_CODEC_ID_MOV_TEXT && par->codec_tag == MKTAG('t', 'x', '3', 'g') && par->extradata &&
      par->extradata_size >= 4 && (par->extradata[0] & 0x80))
    st->disposition |= AV_DISPOSITION_FORCED;

  // Declared out here because data may point into it until InfoBlock has copied the bytes.
  std::string text;
  const BYTE* data = par->extradata;
  std::size_t size = par->extradata ? par->extradata_size : 0;
  const bool dvd = par->codec_id == AV_CODEC_ID_DVD_SUBTITLE;
  // These codecs are offered without private data even when the stream has some.
  if (CarriesNoPrivateData(par->codec_id)) {
    size = 0;
  } else if (dvd && (container == "mp4" || container == "mpeg")) {
    text = VobSubIndex(ctx, par, container == "mpeg");
    data = reinterpret_cast<const BYTE*>(text.data());
    size = text.size();
  }
  const std::vector<BYTE> block = InfoBlock(st, data, size);
  AM_MEDIA_TYPE mt =
      MakeMediaType(SUBTITLE_MAJOR_TYPE, SubtitleSubtype(par->codec_id), SUBTITLE_INFO_FORMAT, block.data(), block.size());
  mtypes->push_back(mt);

  if (dvd && container == "mpeg") {
    // Only the picture size is filled in; the other fields stay zero.
    MPEG2VIDEOINFO picture{};
    int width = 0, height = 0;
    VideoSize(ctx, &width, &height);
    picture.hdr.bmiHeader.biWidth = width;
    picture.hdr.bmiHeader.biHeight = height;
    mtypes->push_back(MakeMediaType(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE, FORMAT_MPEG2Video, &picture,
                                    sizeof picture));
  }
  return S_OK;
}
