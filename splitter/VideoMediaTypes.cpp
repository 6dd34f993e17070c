/*
 * Builds the media types a video stream offers. BuildVideoMediaTypes gathers tag and frame time
 * into a VideoParams, ChooseFormat picks the subtype and the kind of format block, and one of the
 * block builders lays out the header with the codec's private data behind it. Codec-specific steps
 * then append alternative types to the caller's vector, working on the main type as they go. Order
 * matters throughout: a type is duplicated only once its format block is set, and later format
 * rules override earlier ones.
 */
#include "splitter/VideoMediaTypes.h"

#include <cstdint>
#include <cstring>
#include <numeric>

#include "splitter/AvcExtradata.h"
#include "splitter/ExtradataParser.h"
#include "splitter/MediaFormatBlocks.h"
#include "splitter/MediaTypeUtil.h"
#include "splitter/SplitterGuids.h"
#include "splitter/lavf_compat.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// The array of five takes four characters and the terminating zero, so a literal of another length
// does not compile.
constexpr DWORD Fcc(const char (&s)[5]) { return MakeFourcc(s[0], s[1], s[2], s[3]); }

struct VideoTableRow {
  AVCodecID codec;
  GUID subtype;
  DWORD tag;  // 0: keep the stream's
  // Null keeps FORMAT_VideoInfo, unless the rules after the table choose another.
  const GUID* format;
};

// One row per codec: ChooseFormat does not stop at a match, so a second row for the same codec
// would override the first.
const VideoTableRow kVideoTable[] = {
    {AV_CODEC_ID_H263, FourccSubtype(Fcc("H263")), 0, nullptr},
    {AV_CODEC_ID_H263I, FourccSubtype(Fcc("I263")), 0, nullptr},
    {AV_CODEC_ID_H264, MEDIASUBTYPE_AVC1, 0, &FORMAT_MPEG2Video},
    {AV_CODEC_ID_HEVC, FourccSubtype(Fcc("HEVC")), 0, &FORMAT_MPEG2Video},
    {AV_CODEC_ID_MPEG1VIDEO, MEDIASUBTYPE_MPEG1Payload, 0, &FORMAT_MPEGVideo},
    {AV_CODEC_ID_MPEG2VIDEO, MEDIASUBTYPE_MPEG2_VIDEO, 0, &FORMAT_MPEG2Video},
    {AV_CODEC_ID_RV10, FourccSubtype(Fcc("RV10")), Fcc("RV10"), &FORMAT_VideoInfo2},
    {AV_CODEC_ID_RV20, FourccSubtype(Fcc("RV20")), Fcc("RV20"), &FORMAT_VideoInfo2},
    {AV_CODEC_ID_RV30, FourccSubtype(Fcc("RV30")), Fcc("RV30"), &FORMAT_VideoInfo2},
    {AV_CODEC_ID_RV40, FourccSubtype(Fcc("RV40")), Fcc("RV40"), &FORMAT_VideoInfo2},
    {AV_CODEC_ID_AMV, FourccSubtype(Fcc("AMVV")), 0, nullptr},
    {AV_CODEC_ID_TIFF, FourccSubtype(Fcc("TIFF")), 0, nullptr},
    {AV_CODEC_ID_PNG, FourccSubtype(Fcc("png ")), 0, nullptr},
    {AV_CODEC_ID_BMP, FourccSubtype(Fcc("BMP ")), 0, nullptr},
    {AV_CODEC_ID_GIF, FourccSubtype(Fcc("GIF ")), 0, nullptr},
    {AV_CODEC_ID_TARGA, FourccSubtype(Fcc("TGA ")), 0, nullptr},
    {AV_CODEC_ID_VP8, FourccSubtype(Fcc("VP80")), Fcc("VP80"), &FORMAT_VideoInfo2},
    {AV_CODEC_ID_VP9, FourccSubtype(Fcc("VP90")), Fcc("VP90"), &FORMAT_VideoInfo2},
    {AV_CODEC_ID_CFHD, FourccSubtype(Fcc("CFHD")), Fcc("CFHD"), &FORMAT_VideoInfo2},
};

// The stream as the builder sees it after the first steps.
struct VideoParams {
  // Borrowed, like par: the stream must outlive this struct.
  const AVStream* st;
  const AVCodecParameters* par;
  std::string container;
  // The stream's own tag, or the library's RIFF tag when it has none. ChooseFormat may replace it
  // before the blocks are built.
  DWORD tag;
  REFERENCE_TIME frameTime;
};

// A negative size is treated as empty.
bool StartsWithStartCode(const BYTE* data, int size) { return IsAnnexBExtradata(data, size > 0 ? size : 0); }

// The stream's ratio goes before the codec parameters' one. A numerator of 0 means unknown, so
// callers test num before using the result.
AVRational SampleAspect(const VideoParams& v) {
  if (v.st->sample_aspect_ratio.num > 0 && v.st->sample_aspect_ratio.den > 0) return v.st->sample_aspect_ratio;
  if (v.par->sample_aspect_ratio.num > 0 && v.par->sample_aspect_ratio.den > 0) return v.par->sample_aspect_ratio;
  return {0, 1};
}

// Bytes of a picture of whole 32-bit rows. Width, height and bit depth come from the file (an AVI header may
// declare 65535 bits per pixel), so the product is checked: 0, the header's "not given", when it is negative
// or does not fit the 32-bit field.
DWORD ImageSize(int bitCount, int width, int height) {
  // Widened before the sign is dropped: the magnitude of the smallest int does not fit in an int.
  const std::int64_t rows = height < 0 ? -std::int64_t{height} : std::int64_t{height};
  // Each row is rounded up to whole 32-bit units: 24 bits at width 5 is 120 bits, which takes 16
  // bytes.
  const std::int64_t stride = (std::int64_t{bitCount} * width + 31) / 32 * 4;
  std::int64_t bytes = 0;
  // The sign test catches a negative width or bit count, the upper limit anything the header field
  // cannot hold.
  if (__builtin_mul_overflow(stride, rows, &bytes) || bytes < 0 || bytes > std::int64_t{UINT32_MAX}) return 0;
  return static_cast<DWORD>(bytes);
}

// The bitmap header and rectangles shared by every video format block.
void FillVideoHeader(const VideoParams& v, RECT* source, RECT* target, DWORD* bitRate, REFERENCE_TIME* frameTime,
                     BITMAPINFOHEADER* bmi, std::size_t extra) {
  const AVCodecParameters* par = v.par;
  *source = {0, 0, par->width, par->height};
  *target = *source;
  *bitRate = static_cast<DWORD>(par->bit_rate);
  *frameTime = v.frameTime;
  // biSize also counts the private data that follows the header. Builders that record its length
  // elsewhere pass 0.
  bmi->biSize = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + extra);
  bmi->biWidth = par->width;
  bmi->biHeight = par->height;
  bmi->biPlanes = 1;
  int bitCount = par->bits_per_coded_sample;
  // Raw video takes its depth from the pixel format, which describes the bytes actually delivered.
  // So does a stream that declares no depth; if the format is unknown too, the declared value
  // stays.
  if (par->codec_id == AV_CODEC_ID_RAWVIDEO || bitCount == 0) {
    if (const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format)))
      bitCount = av_get_bits_per_pixel(desc);
  }
  bmi->biBitCount = static_cast<WORD>(bitCount);
  // Builders that need another compression code pass in a copy of the parameters with the tag
  // changed.
  bmi->biCompression = v.tag;
  bmi->biSizeImage = ImageSize(bitCount, par->width, par->height);
}

const BYTE* Extra(const VideoParams& v) { return v.par->extradata; }
// Zero whenever the pointer is null, so the pair can be handed on without a separate check.
std::size_t ExtraSize(const VideoParams& v) { return v.par->extradata ? v.par->extradata_size : 0; }

// Private data follows the header directly, and biSize covers both: with 10 bytes of it, biSize is
// 50.
CFormatBlock VideoInfoBlock(const VideoParams& v) {
  CFormatBlock block(sizeof(VIDEOINFOHEADER) + ExtraSize(v));
  auto* vih = block.As<VIDEOINFOHEADER>();
  FillVideoHeader(v, &vih->rcSource, &vih->rcTarget, &vih->dwBitRate, &vih->AvgTimePerFrame, &vih->bmiHeader,
                  ExtraSize(v));
  if (ExtraSize(v)) std::memcpy(block.At(sizeof(VIDEOINFOHEADER)), Extra(v), ExtraSize(v));
  return block;
}

void FillVideoInfo2(const VideoParams& v, VIDEOINFOHEADER2* vih2, std::size_t extra) {
  FillVideoHeader(v, &vih2->rcSource, &vih2->rcTarget, &vih2->dwBitRate, &vih2->AvgTimePerFrame, &vih2->bmiHeader,
                  extra);
  const AVRational sar = SampleAspect(v);
  // Widened to 64 bits before multiplying. A 720x576 picture with 16:15 samples gives 11520:8640,
  // which the divisor 2880 reduces to 4:3. With an unknown sample ratio the pixels count as
  // square.
  std::int64_t x = v.par->width, y = v.par->height;
  if (sar.num > 0) {
    x *= sar.num;
    y *= sar.den;
  }
  const std::int64_t gcd = std::gcd(x, y);
  vih2->dwPictAspectRatioX = static_cast<DWORD>(gcd ? x / gcd : 0);
  vih2->dwPictAspectRatioY = static_cast<DWORD>(gcd ? y / gcd : 0);
}

// The private data a VIDEOINFOHEADER2 carries: VC-1 data that is 4 bytes or less or starts with a start code
// gets a zero byte in front (what VC-1 decoders look for).
std::vector<BYTE> VideoInfo2Extra(const VideoParams& v) {
  std::vector<BYTE> extra(Extra(v), Extra(v) + ExtraSize(v));
  // AddVc1Types later takes a leading zero byte as the sign to offer the extra VC-1 subtypes.
  if (v.par->codec_id == AV_CODEC_ID_VC1 && !extra.empty() &&
      (extra.size() <= 4 || StartsWithStartCode(extra.data(), static_cast<int>(extra.size()))))
    extra.insert(extra.begin(), 0);
  return extra;
}

// Expects the bytes from VideoInfo2Extra rather than the stream's own, since the two can differ in
// length.
CFormatBlock VideoInfo2Block(const VideoParams& v, const std::vector<BYTE>& extra) {
  CFormatBlock block(sizeof(VIDEOINFOHEADER2) + extra.size());
  FillVideoInfo2(v, block.As<VIDEOINFOHEADER2>(), extra.size());
  if (!extra.empty()) std::memcpy(block.At(sizeof(VIDEOINFOHEADER2)), extra.data(), extra.size());
  return block;
}

// The 128-byte VP9 block: the header, then a "vpcC" configuration record.
CFormatBlock Vp9Block(const VideoParams& v) {
  // 112 bytes of VIDEOINFOHEADER2 and 16 of record. Bytes not set below rely on the block starting
  // out zeroed.
  CFormatBlock block(128);
  FillVideoInfo2(v, block.As<VIDEOINFOHEADER2>(), 0);
  // The 40-byte bitmap header plus the 16-byte record; the 0 passed above left the record out.
  block.As<VIDEOINFOHEADER2>()->bmiHeader.biSize = 56;
  BYTE* rec = block.At(sizeof(VIDEOINFOHEADER2));
  std::memcpy(rec, "vpcC", 4);
  rec[4] = 1;  // version 1, no flags
  const AVCodecParameters* par = v.par;
  // The library marks an unknown profile or level with a negative number, which would turn into a
  // large byte here.
  rec[8] = static_cast<BYTE>(par->profile > 0 ? par->profile : 0);
  rec[9] = static_cast<BYTE>(par->level > 0 ? par->level : 0);
  // Used when the pixel format is unknown: 8 bits, 4:2:0.
  int depth = 8, chroma = 0;
  if (const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format))) {
    depth = desc->comp[0].depth;
    // 4:2:0 is 0 with left-sited chroma and 1 otherwise, 4:2:2 is 2 and 4:4:4 is 3. Grey formats
    // also report no subsampling, so the component count keeps them out of 4:4:4.
    if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 1)
      chroma = par->chroma_location == AVCHROMA_LOC_LEFT ? 0 : 1;
    else if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 0)
      chroma = 2;
    else if (desc->log2_chroma_w == 0 && desc->log2_chroma_h == 0 && desc->nb_components >= 3)
      chroma = 3;
  }
  // Depth in the upper four bits, chroma in the next three, full range in the lowest. 10-bit 4:2:0
  // with left chroma and limited range gives 0xA0; 8-bit 4:4:4 full range gives 0x87.
  rec[10] = static_cast<BYTE>(depth << 4 | chroma << 1 | (par->color_range == AVCOL_RANGE_JPEG ? 1 : 0));
  // The library numbers these three by the ISO code points, which are also what the record stores,
  // so no mapping is needed.
  rec[11] = static_cast<BYTE>(par->color_primaries);
  rec[12] = static_cast<BYTE>(par->color_trc);
  rec[13] = static_cast<BYTE>(par->color_space);
  return block;
}

CFormatBlock Mpeg1VideoBlock(const VideoParams& v) {
  // Measured from the offset of bSequenceHeader, because the struct already contains its first
  // byte. There is room for the whole private data, as the sequence header found in it can be no
  // longer.
  CFormatBlock block(offsetof(MPEG1VIDEOINFO, bSequenceHeader) + ExtraSize(v));
  auto* mp1 = block.As<MPEG1VIDEOINFO>();
  // A copy with tag 0, so that biCompression is 0 for MPEG-1.
  VideoParams plain = v;
  plain.tag = 0;
  FillVideoHeader(plain, &mp1->hdr.rcSource, &mp1->hdr.rcTarget, &mp1->hdr.dwBitRate, &mp1->hdr.AvgTimePerFrame,
                  &mp1->hdr.bmiHeader, 0);
  CExtradataParser parser(Extra(v), ExtraSize(v));
  mp1->cbSequenceHeader = static_cast<DWORD>(parser.ParseMPEGSequenceHeader(block.At(offsetof(MPEG1VIDEOINFO, bSequenceHeader)), ExtraSize(v)));
  // Cuts the block to the header actually found, so that its size agrees with cbSequenceHeader.
  block.Resize(offsetof(MPEG1VIDEOINFO, bSequenceHeader) + mp1->cbSequenceHeader);
  return block;
}

// The header bytes start inside the struct, at its last field, and not behind it.
constexpr std::size_t kSeqHeaderOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);

// MPEG2VIDEOINFO with the sequence header for the codec; annexB asks H.264 for the start-code conversion.
CFormatBlock Mpeg2VideoBlock(const VideoParams& v, DWORD compression, bool annexB) {
  const AVCodecParameters* par = v.par;
  const std::size_t extra = ExtraSize(v);
  // At least the full struct: with little or no private data, offset plus length would fall short
  // of it.
  CFormatBlock block(std::max(sizeof(MPEG2VIDEOINFO), kSeqHeaderOffset + extra));
  auto* mp2 = block.As<MPEG2VIDEOINFO>();
  VideoParams header = v;
  header.tag = compression;
  // The extra size is 0 because the private data is counted in cbSequenceHeader and not in biSize.
  FillVideoInfo2(header, &mp2->hdr, 0);
  mp2->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  mp2->dwProfile = static_cast<DWORD>(par->profile > 0 ? par->profile : 0);
  mp2->dwLevel = static_cast<DWORD>(par->level > 0 ? par->level : 0);
  BYTE* seq = block.At(kSeqHeaderOffset);
  // Tells whether a codec branch has already filled the sequence header. If not, the private data
  // is copied as it is.
  bool copied = false;
  if (par->codec_id == AV_CODEC_ID_H264) {
    mp2->dwProfile &= 0xFF;  // the library adds constraint flags above the profile byte
    // Zero means converted. On another result the unconverted data is copied below.
    copied = ConvertAVCExtradata(Extra(v), extra, mp2, annexB) == 0;
  } else if (par->codec_id == AV_CODEC_ID_MPEG2VIDEO) {
    CExtradataParser parser(Extra(v), extra);
    mp2->cbSequenceHeader = static_cast<DWORD>(parser.ParseMPEGSequenceHeader(seq, extra));
    mp2->hdr.bmiHeader.biCompression = 0;
    copied = true;
  } else if (par->codec_id == AV_CODEC_ID_HEVC) {
    // For HEVC dwFlags holds the size of the NAL length field; the private data itself still goes
    // through the plain copy below.
    mp2->dwFlags = static_cast<DWORD>(HevcNalLengthSize(Extra(v), extra));
  }
  if (!copied && extra) {
    std::memcpy(seq, Extra(v), extra);
    mp2->cbSequenceHeader = static_cast<DWORD>(extra);
  }
  // Trims to the header's final length, which can differ from the private data's, but never below
  // the struct.
  block.Resize(std::max(sizeof(MPEG2VIDEOINFO), kSeqHeaderOffset + mp2->cbSequenceHeader));
  return block;
}

// Compares the beginning only, because the library can name a container by a list such as
// "matroska,webm".
bool IsContainer(const std::string& container, const char* prefix) { return container.rfind(prefix, 0) == 0; }

void SetCompression(AM_MEDIA_TYPE& mt, DWORD fourcc) {
  BITMAPINFOHEADER* bmi = nullptr;
  // The size is checked before the cast. MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2, so one
  // cast serves both types; other format types are left alone.
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
    bmi = &reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
  else if ((mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video) &&
           mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
    bmi = &reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
  if (bmi) bmi->biCompression = fourcc;
}

// Format type from the codec table and the container rules.
GUID ChooseFormat(const VideoParams& v, GUID* subtype, DWORD* tag) {
  // The rules run from general to specific and later ones win: table, codec, container, then
  // aspect ratio. Subtype and tag are in-out and keep the caller's values where no rule applies.
  const AVCodecID id = v.par->codec_id;
  GUID format = FORMAT_VideoInfo;
  for (const VideoTableRow& row : kVideoTable) {
    if (row.codec != id) continue;
    *subtype = row.subtype;
    if (row.tag) *tag = row.tag;
    if (row.format) format = *row.format;
  }
  if (id == AV_CODEC_ID_MPEG4) {
    // The exact name is compared here, not the prefix.
    format = v.container == "mp4" ? FORMAT_MPEG2Video : FORMAT_VideoInfo2;
    if (v.container == "mpegts") *subtype = FourccSubtype(Fcc("MP4V"));
  }
  if (id == AV_CODEC_ID_FLV1 || id == AV_CODEC_ID_HUFFYUV || id == AV_CODEC_ID_ASV1 || id == AV_CODEC_ID_ASV2 ||
      id == AV_CODEC_ID_WMV3)
    format = FORMAT_VideoInfo2;
  if (id == AV_CODEC_ID_DVVIDEO && v.par->codec_tag == 0) *subtype = FourccSubtype(Fcc("dvcp"));
  if (id == AV_CODEC_ID_VC1) {
    // A WMVA stream keeps its own subtype for now; AddVc1Types offers both variants.
    if (*tag != Fcc("WMVA")) *subtype = FourccSubtype(Fcc("WVC1"));
    format = FORMAT_VideoInfo2;
  }
  // Overrides the table and the codec rules, so HEVC in AVI gets FORMAT_VideoInfo in spite of its
  // row.
  if (IsContainer(v.container, "avi") && id != AV_CODEC_ID_H264) format = FORMAT_VideoInfo;
  if (IsContainer(v.container, "matroska") && id == AV_CODEC_ID_MPEG4 && !lavf_compat::IsVfwFourccTrack(v.st))
    format = FORMAT_MPEG2Video;
  const AVRational sar = SampleAspect(v);
  // Has to come last. VIDEOINFOHEADER has no aspect ratio field, so non-square pixels need the
  // larger header, in AVI too.
  if (format == FORMAT_VideoInfo && sar.num > 0 && sar.num != sar.den) format = FORMAT_VideoInfo2;
  return format;
}

void AddH264Types(const VideoParams& v, AM_MEDIA_TYPE& mt, std::vector<AM_MEDIA_TYPE>* mtypes) {
  const BYTE* extra = Extra(v);
  const std::size_t size = ExtraSize(v);
  // A configuration record starts with version byte 1, while start-code data starts with 0. The
  // size test also guards a null pointer.
  const bool record = size > 0 && extra[0] == 1;
  const bool aviAvc1 = IsContainer(v.container, "avi") && !StartsWithStartCode(extra, static_cast<int>(size)) &&
                       (v.tag == Fcc("AVC1") || v.tag == Fcc("avc1"));
  const DWORD fourcc = (record || aviAvc1) ? Fcc("AVC1") : Fcc("H264");
  CFormatBlock block = Mpeg2VideoBlock(v, fourcc, false);
  // Such a stream is length-prefixed but has no record to give the length size, so 4 bytes are
  // assumed when none was found.
  if (aviAvc1 && !record && block.As<MPEG2VIDEOINFO>()->dwFlags == 0) block.As<MPEG2VIDEOINFO>()->dwFlags = 4;
  SetFormatBlock(mt, block.Data(), block.Size());
  mt.subtype = FourccSubtype(fourcc);
  if (v.container == "mpegts") {
    // A transport stream is offered twice: first as built above, then as AVC1 with converted
    // headers. The duplicate must be appended before mt gets its new block; the caller appends mt
    // itself.
    mtypes->push_back(DuplicateMediaType(mt));
    CFormatBlock avc1 = Mpeg2VideoBlock(v, Fcc("AVC1"), true);
    avc1.As<MPEG2VIDEOINFO>()->dwFlags = 4;
    SetFormatBlock(mt, avc1.Data(), avc1.Size());
    mt.subtype = MEDIASUBTYPE_AVC1;
  }
}

// Raw video: the picture's own subtypes, the main type and the library-format type. True when it handled the
// stream (the list is complete then).
bool AddRawVideoTypes(const VideoParams& v, AM_MEDIA_TYPE& mt, std::vector<AM_MEDIA_TYPE>* mtypes) {
  if (v.par->codec_id != AV_CODEC_ID_RAWVIDEO) return false;
  const auto pix = static_cast<AVPixelFormat>(v.par->format);
  const bool plainTag = v.tag == 0 || v.tag == Fcc("raw ");
  if (plainTag && pix == AV_PIX_FMT_BGR24) mt.subtype = MEDIASUBTYPE_RGB24;
  if ((plainTag && pix == AV_PIX_FMT_BGRA) || v.tag == Fcc("BGRA")) {
    // Only this header layout is adjusted, and only for the BGRA tag; untagged BGRA keeps its
    // height.
    if (v.tag == Fcc("BGRA") && mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.formattype == FORMAT_VideoInfo) {
      auto* bmi = &reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
      bmi->biHeight = -bmi->biHeight;  // top-down
    }
    // The type with alpha is offered ahead of RGB32, so a receiver that goes through the list in
    // order meets it first.
    AM_MEDIA_TYPE argb = DuplicateMediaType(mt);
    argb.subtype = MEDIASUBTYPE_ARGB32;
    mtypes->push_back(argb);
    mt.subtype = MEDIASUBTYPE_RGB32;
  }
  // Duplicated before mt is handed over, so the edits below do not reach the type already in the
  // list.
  AM_MEDIA_TYPE raw = DuplicateMediaType(mt);
  mtypes->push_back(mt);
  // The library pixel format goes right after the fixed header.
  const std::size_t fixed = raw.formattype == FORMAT_VideoInfo ? sizeof(VIDEOINFOHEADER) : sizeof(VIDEOINFOHEADER2);
  // The four format bytes are inserted between header and private data, which moves the private
  // data back by four.
  if (raw.cbFormat >= fixed) {
    std::vector<BYTE> bytes(raw.pbFormat, raw.pbFormat + fixed);
    const std::int32_t format = v.par->format;
    bytes.insert(bytes.end(), reinterpret_cast<const BYTE*>(&format), reinterpret_cast<const BYTE*>(&format) + 4);
    bytes.insert(bytes.end(), raw.pbFormat + fixed, raw.pbFormat + raw.cbFormat);
    // In both header layouts the bitmap header is the last member, so it is found by counting back
    // from the end of the fixed part.
    auto* bmi = reinterpret_cast<BITMAPINFOHEADER*>(bytes.data() + fixed - sizeof(BITMAPINFOHEADER));
    // 40 bytes of bitmap header and 4 of pixel format, plus the private data: 44 when there is
    // none.
    bmi->biSize = static_cast<DWORD>(ExtraSize(v) + 44);
    SetFormatBlock(raw, bytes.data(), bytes.size());
  }
  raw.subtype = SUBTYPE_RAW_VIDEO;
  mtypes->push_back(raw);
  return true;
}

void AddVc1Types(const VideoParams& v, AM_MEDIA_TYPE& mt, const std::vector<BYTE>& extra,
                 std::vector<AM_MEDIA_TYPE>* mtypes) {
  // The zero is either the one VideoInfo2Extra put in front or the data's own first byte.
  if (!extra.empty() && extra[0] == 0) {
    for (const GUID& subtype : {MEDIASUBTYPE_WVC1_CYBERLINK, MEDIASUBTYPE_WVC1_ARCSOFT}) {
      mtypes->push_back(DuplicateMediaType(mt));
      mtypes->back().subtype = subtype;
    }
    mt.subtype = FourccSubtype(Fcc("WVC1"));
  }
  if (v.tag == Fcc("WMVA")) {
    // Duplicated before the compression is changed, so the WMVA type keeps WMVA in its header
    // while mt goes on as WVC1.
    mtypes->push_back(DuplicateMediaType(mt));
    mtypes->back().subtype = FourccSubtype(Fcc("WMVA"));
    mt.subtype = FourccSubtype(Fcc("WVC1"));
    SetCompression(mt, Fcc("WVC1"));
  }
}

}  // namespace

REFERENCE_TIME VideoFrameTime(const AVStream* st, const std::string& container) {
  auto timeOf = [](AVRational rate) -> REFERENCE_TIME {
    // 25/1 gives 400000; 30000/1001 gives 333666, rounded down. An unset rate gives 0, which is
    // outside the accepted range.
    return (rate.num > 0 && rate.den > 0) ? 10000000LL * rate.den / rate.num : 0;
  };
  // From 250 down to 8 frames per second.
  auto inRange = [](REFERENCE_TIME t) { return t >= 40000 && t <= 1250000; };
  const REFERENCE_TIME real = timeOf(st->r_frame_rate);
  const REFERENCE_TIME average = timeOf(st->avg_frame_rate);
  // A time base is seconds per tick, so it is inverted to become a rate.
  const REFERENCE_TIME codec = timeOf(av_inv_q(av_stream_get_codec_timebase(st)));
  // Matroska gives H.264 and MPEG-2 field rates as real rates: prefer the average when they are 1:2 or 2:1.
  const AVCodecID id = st->codecpar->codec_id;
  if (container.rfind("matroska", 0) == 0 && (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_MPEG2VIDEO) && real &&
      average) {
    // 50 fields against 25 frames per second is 200000 / 400000 = 0.5, so the average is returned.
    const double ratio = static_cast<double>(real) / average;
    if ((ratio >= 0.4 && ratio <= 0.6) || (ratio >= 1.9 && ratio <= 2.1)) return average;
  }
  if (inRange(real)) return real;
  if (inRange(average)) return average;
  if (inRange(codec)) return codec;
  // Nothing was plausible: the real rate's time is returned even so, and may be 0.
  return real;
}

HRESULT BuildVideoMediaTypes(const AVFormatContext*, const AVStream* st, const std::string& container,
                             std::vector<AM_MEDIA_TYPE>* mtypes) {
  const AVCodecParameters* par = st->codecpar;
  VideoParams v{st, par, container, par->codec_tag, VideoFrameTime(st, container)};
  // DV is left at tag 0; ChooseFormat gives it the "dvcp" subtype.
  if (v.tag == 0 && par->codec_id != AV_CODEC_ID_DVVIDEO)
  {
    // The library walks this list up to the null entry.
    const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), nullptr};
    v.tag = av_codec_get_tag(riff, par->codec_id);
  }
  // Without a picture size no header can be filled in, and nothing has been appended yet.
  if (par->width <= 0 || par->height <= 0) return E_FAIL;

  GUID subtype = FourccSubtype(v.tag);
  // The tag is passed by address, so the blocks below are built with the one the table chose.
  const GUID format = ChooseFormat(v, &subtype, &v.tag);
  AM_MEDIA_TYPE mt = MakeMediaType(MEDIATYPE_Video, subtype, format, nullptr, 0);
  mt.bFixedSizeSamples = FALSE;
  mt.bTemporalCompression = TRUE;

  std::vector<BYTE> vih2Extra;
  if (format == FORMAT_VideoInfo) {
    const CFormatBlock block = VideoInfoBlock(v);
    SetFormatBlock(mt, block.Data(), block.Size());
  } else if (format == FORMAT_VideoInfo2) {
    vih2Extra = VideoInfo2Extra(v);
    const CFormatBlock block = par->codec_id == AV_CODEC_ID_VP9 ? Vp9Block(v) : VideoInfo2Block(v, vih2Extra);
    SetFormatBlock(mt, block.Data(), block.Size());
    // Must follow SetFormatBlock, because the extra types are duplicates of mt with its block.
    if (par->codec_id == AV_CODEC_ID_VC1) AddVc1Types(v, mt, vih2Extra, mtypes);
  } else if (format == FORMAT_MPEGVideo) {
    const CFormatBlock block = Mpeg1VideoBlock(v);
    SetFormatBlock(mt, block.Data(), block.Size());
  } else if (par->codec_id == AV_CODEC_ID_H264) {
    // Builds its own block, since the compression code depends on the private data.
    AddH264Types(v, mt, mtypes);
  } else {
    DWORD compression = v.tag;
    if (par->codec_id == AV_CODEC_ID_HEVC) {
      // The fixed part of an HEVC configuration record is 23 bytes. Anything shorter, or starting
      // with a start code, is offered as HEVC and not HVC1.
      const bool hvc1 = ExtraSize(v) > 22 && !StartsWithStartCode(Extra(v), static_cast<int>(ExtraSize(v)));
      compression = hvc1 ? Fcc("HVC1") : Fcc("HEVC");
      mt.subtype = FourccSubtype(compression);
    }
    const CFormatBlock block = Mpeg2VideoBlock(v, compression, false);
    SetFormatBlock(mt, block.Data(), block.Size());
  }

  if (AddRawVideoTypes(v, mt, mtypes)) return S_OK;
  if (par->codec_id == AV_CODEC_ID_MJPEG && v.tag != Fcc("MJPG")) {
    // The stream's own tag is offered first, then the same format under the common MJPG name.
    mtypes->push_back(DuplicateMediaType(mt));
    mt.subtype = MEDIASUBTYPE_MJPG;
    SetCompression(mt, Fcc("MJPG"));
  }
  mtypes->push_back(mt);
  return S_OK;
}
