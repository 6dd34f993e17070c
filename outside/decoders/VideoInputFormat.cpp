#include "outside/decoders/VideoInputFormat.h"

#include <cstdint>
#include <cstring>

#include "outside/decoders/AvcDecoderConfig.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Larger pictures than this are taken as damaged format blocks rather than decoded.
constexpr LONG kMaxDimension = 16384;

struct RawLayout {
  DWORD fourcc;
  AVPixelFormat format;
  bool swapChroma;
};

// The uncompressed camera layouts the decoder converts itself.
constexpr RawLayout kRawLayouts[] = {
    {MakeFourcc('Y', 'U', 'Y', '2'), AV_PIX_FMT_YUYV422, false},
    {MakeFourcc('Y', 'U', 'Y', 'V'), AV_PIX_FMT_YUYV422, false},
    {MakeFourcc('Y', 'V', 'Y', 'U'), AV_PIX_FMT_YVYU422, false},
    {MakeFourcc('U', 'Y', 'V', 'Y'), AV_PIX_FMT_UYVY422, false},
    {MakeFourcc('I', '4', '2', '0'), AV_PIX_FMT_YUV420P, false},
    {MakeFourcc('I', 'Y', 'U', 'V'), AV_PIX_FMT_YUV420P, false},
    {MakeFourcc('Y', 'V', '1', '2'), AV_PIX_FMT_YUV420P, true},
    {MakeFourcc('N', 'V', '1', '2'), AV_PIX_FMT_NV12, false},
};

// The fixed part of each format block, where BITMAPINFOHEADER starts in it, and where the codec's private
// data lies (after the fixed part, or the sequence header of the MPEG blocks).
struct BlockView {
  const BITMAPINFOHEADER* bmi = nullptr;
  REFERENCE_TIME frameTime = 0;
  const BYTE* extra = nullptr;
  size_t extraSize = 0;
  DWORD nalLengthSize = 0;  // FORMAT_MPEG2Video only
};

bool ViewBlock(const AM_MEDIA_TYPE& mt, BlockView* v) {
  const BYTE* block = mt.pbFormat;
  const size_t size = mt.cbFormat;
  if (block == nullptr) return false;
  if (mt.formattype == FORMAT_VideoInfo && size >= sizeof(VIDEOINFOHEADER)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(block);
    *v = {&vih->bmiHeader, vih->AvgTimePerFrame, block + sizeof *vih, size - sizeof *vih, 0};
    return true;
  }
  if (mt.formattype == FORMAT_VideoInfo2 && size >= sizeof(VIDEOINFOHEADER2)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(block);
    *v = {&vih->bmiHeader, vih->AvgTimePerFrame, block + sizeof *vih, size - sizeof *vih, 0};
    return true;
  }
  if (mt.formattype == FORMAT_MPEG2Video && size >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) {
    const auto* mp2 = reinterpret_cast<const MPEG2VIDEOINFO*>(block);
    const size_t at = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    if (mp2->cbSequenceHeader > size - at) return false;
    *v = {&mp2->hdr.bmiHeader, mp2->hdr.AvgTimePerFrame, block + at, mp2->cbSequenceHeader, mp2->dwFlags};
    return true;
  }
  if (mt.formattype == FORMAT_MPEGVideo && size >= offsetof(MPEG1VIDEOINFO, bSequenceHeader)) {
    const auto* mp1 = reinterpret_cast<const MPEG1VIDEOINFO*>(block);
    const size_t at = offsetof(MPEG1VIDEOINFO, bSequenceHeader);
    if (mp1->cbSequenceHeader > size - at) return false;
    *v = {&mp1->hdr.bmiHeader, mp1->hdr.AvgTimePerFrame, block + at, mp1->cbSequenceHeader, 0};
    return true;
  }
  return false;
}

// Subtypes the splitter gives that neither of the library's tag tables knows.
struct FourccCodec {
  DWORD fourcc;
  AVCodecID codec;
};
constexpr FourccCodec kSplitterFourccs[] = {
    {MakeFourcc('H', 'E', 'V', 'C'), AV_CODEC_ID_HEVC}, {MakeFourcc('A', 'M', 'V', 'V'), AV_CODEC_ID_AMV},
    {MakeFourcc('R', 'V', '1', '0'), AV_CODEC_ID_RV10}, {MakeFourcc('R', 'V', '2', '0'), AV_CODEC_ID_RV20},
    {MakeFourcc('R', 'V', '3', '0'), AV_CODEC_ID_RV30}, {MakeFourcc('R', 'V', '4', '0'), AV_CODEC_ID_RV40},
    {MakeFourcc('C', 'F', 'H', 'D'), AV_CODEC_ID_CFHD},
};

AVCodecID CodecOfFourcc(DWORD fourcc) {
  if (fourcc == 0) return AV_CODEC_ID_NONE;
  for (const FourccCodec& entry : kSplitterFourccs) {
    if (entry.fourcc == fourcc) return entry.codec;
  }
  const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), nullptr};
  AVCodecID id = av_codec_get_id(riff, fourcc);
  if (id == AV_CODEC_ID_NONE) {
    // Some subtypes ("HVC1", "dvcp") are only known by their container tags.
    const AVCodecTag* const mov[] = {avformat_get_mov_video_tags(), nullptr};
    id = av_codec_get_id(mov, fourcc);
  }
  return id;
}

AVCodecID CodecOfSubtype(const GUID& subtype, const BITMAPINFOHEADER& bmi) {
  if (subtype == MEDIASUBTYPE_MPEG1Payload || subtype == MEDIASUBTYPE_MPEG1Video) return AV_CODEC_ID_MPEG1VIDEO;
  if (subtype == MEDIASUBTYPE_MPEG2_VIDEO) return AV_CODEC_ID_MPEG2VIDEO;
  const AVCodecID id = CodecOfFourcc(FourccOf(subtype));
  return id != AV_CODEC_ID_NONE ? id : CodecOfFourcc(bmi.biCompression);
}

// The private data as the library wants it. Length-prefixed H.264 parameter sets become a configuration
// record; everything else (start-code parameter sets, MPEG-4 headers, sequence headers) goes as it is.
std::vector<std::uint8_t> Extradata(AVCodecID codec, const AM_MEDIA_TYPE& mt, const BlockView& v) {
  if (v.extraSize == 0) return {};
  const bool lengthPrefixed = codec == AV_CODEC_ID_H264 && mt.formattype == FORMAT_MPEG2Video &&
                              !(v.extraSize >= 3 && v.extra[0] == 0 && v.extra[1] == 0);
  if (lengthPrefixed && v.extra[0] != 1) {
    return MakeAvcDecoderConfig(v.extra, v.extraSize, v.nalLengthSize == 0 ? 4 : static_cast<int>(v.nalLengthSize));
  }
  return {v.extra, v.extra + v.extraSize};
}

}  // namespace

bool ParseVideoInputType(const AM_MEDIA_TYPE& mt, VideoInputFormat* pFormat) {
  if (mt.majortype != MEDIATYPE_Video) return false;
  BlockView v;
  if (!ViewBlock(mt, &v)) return false;
  const LONG width = v.bmi->biWidth;
  // Widened before the sign is dropped: the smallest LONG has no positive LONG.
  const std::int64_t height = v.bmi->biHeight < 0 ? -std::int64_t{v.bmi->biHeight} : v.bmi->biHeight;
  if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) return false;

  VideoInputFormat f;
  f.width = width;
  f.height = static_cast<int>(height);
  f.frameTime = v.frameTime > 0 ? v.frameTime : 0;
  const DWORD fourcc = FourccOf(mt.subtype);
  for (const RawLayout& raw : kRawLayouts) {
    if (raw.fourcc == fourcc && mt.formattype == FORMAT_VideoInfo) {
      // Chroma shared by two columns (and two rows for 4:2:0) needs even sizes, else the frame's last
      // chroma samples would be read past its end.
      const bool rowsShareChroma = raw.format == AV_PIX_FMT_YUV420P || raw.format == AV_PIX_FMT_NV12;
      if (width % 2 != 0 || (rowsShareChroma && height % 2 != 0)) return false;
      f.rawFormat = raw.format;
      f.swapChroma = raw.swapChroma;
      *pFormat = std::move(f);
      return true;
    }
  }
  f.codec = CodecOfSubtype(mt.subtype, *v.bmi);
  if (f.codec == AV_CODEC_ID_NONE || avcodec_find_decoder(f.codec) == nullptr) return false;
  f.extradata = Extradata(f.codec, mt, v);
  *pFormat = std::move(f);
  return true;
}
