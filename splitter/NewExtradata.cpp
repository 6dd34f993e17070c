#include "splitter/NewExtradata.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/AvcExtradata.h"
#include "splitter/ExtradataParser.h"
#include "splitter/MediaFormatBlocks.h"
#include "splitter/MediaTypeUtil.h"
#include "splitter/SplitterGuids.h"
#include "splitter/XiphLacing.h"

namespace {

// Far above any codec configuration; keeps every size below within the 32-bit fields of the blocks.
constexpr std::size_t kMaxExtradata = 1u << 24;
constexpr std::size_t kSeqHeaderOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);

bool HasBlock(const AM_MEDIA_TYPE& mt, std::size_t header) { return mt.pbFormat && mt.cbFormat >= header; }

// A new block: the first `keep` bytes of the old one, zeros up to `header`, then room for `extra` bytes.
CFormatBlock KeepHeader(const AM_MEDIA_TYPE& mt, std::size_t keep, std::size_t header, std::size_t extra) {
  CFormatBlock block(header + extra);
  std::memcpy(block.At(0), mt.pbFormat, std::min<std::size_t>(keep, mt.cbFormat));
  return block;
}

void Replace(AM_MEDIA_TYPE* mt, const CFormatBlock& block, const GUID& format) {
  mt->formattype = format;
  SetFormatBlock(*mt, block.Data(), block.Size());
}

// H.264, HEVC and MPEG-2 video: an MPEG2VIDEOINFO whose sequence header is made from the new data.
bool RebuildSequenceHeader(AVCodecID codec, const std::uint8_t* data, std::size_t size, AM_MEDIA_TYPE* mt) {
  const bool mpeg2Info = mt->formattype == FORMAT_MPEG2Video;
  if ((!mpeg2Info && mt->formattype != FORMAT_VideoInfo2) || !HasBlock(*mt, sizeof(VIDEOINFOHEADER2))) return false;
  const std::size_t keep = mpeg2Info && mt->cbFormat >= kSeqHeaderOffset ? kSeqHeaderOffset : sizeof(VIDEOINFOHEADER2);
  CFormatBlock block = KeepHeader(*mt, keep, kSeqHeaderOffset, std::max(size, sizeof(MPEG2VIDEOINFO) - kSeqHeaderOffset));
  auto* mp2 = block.As<MPEG2VIDEOINFO>();
  mp2->cbSequenceHeader = 0;
  BYTE* seq = block.At(kSeqHeaderOffset);
  if (codec == AV_CODEC_ID_H264) {
    // Length-prefixed parameter sets where the type promises them (AVC1); start-code data stays as it came.
    if (ConvertAVCExtradata(data, size, mp2, mt->subtype == MEDIASUBTYPE_AVC1) != 0) {
      std::memcpy(seq, data, size);
      mp2->cbSequenceHeader = static_cast<DWORD>(size);
    }
  } else if (codec == AV_CODEC_ID_HEVC) {
    // The parameter sets as they came, the form the stream's type was built with.
    std::memcpy(seq, data, size);
    mp2->cbSequenceHeader = static_cast<DWORD>(size);
  } else {
    CExtradataParser parser(data, size);
    mp2->cbSequenceHeader = static_cast<DWORD>(parser.ParseMPEGSequenceHeader(seq, size));
  }
  block.Resize(std::max(sizeof(MPEG2VIDEOINFO), kSeqHeaderOffset + mp2->cbSequenceHeader));
  Replace(mt, block, FORMAT_MPEG2Video);
  return true;
}

// VC-1: a VIDEOINFOHEADER2 followed by the data; decoders want a zero byte before data that starts with a start
// code.
bool RebuildVc1(const std::uint8_t* data, std::size_t size, AM_MEDIA_TYPE* mt) {
  if (!HasBlock(*mt, sizeof(VIDEOINFOHEADER2)) ||
      (mt->formattype != FORMAT_VideoInfo2 && mt->formattype != FORMAT_MPEG2Video))
    return false;
  CFormatBlock block = KeepHeader(*mt, sizeof(VIDEOINFOHEADER2), sizeof(VIDEOINFOHEADER2), size + 1);
  const bool startCode = size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1;
  const std::size_t at = sizeof(VIDEOINFOHEADER2) + (startCode ? 1 : 0);
  std::memcpy(block.At(at), data, size);
  block.As<VIDEOINFOHEADER2>()->bmiHeader.biSize = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + size + (startCode ? 1 : 0));
  Replace(mt, block, FORMAT_VideoInfo2);
  return true;
}

bool RebuildSubtitleInfo(const std::uint8_t* data, std::size_t size, AM_MEDIA_TYPE* mt) {
  if (mt->formattype != SUBTITLE_INFO_FORMAT || !HasBlock(*mt, sizeof(SubtitleInfoBlock))) return false;
  CFormatBlock block = KeepHeader(*mt, sizeof(SubtitleInfoBlock), sizeof(SubtitleInfoBlock), size);
  std::memcpy(block.At(sizeof(SubtitleInfoBlock)), data, size);
  Replace(mt, block, SUBTITLE_INFO_FORMAT);
  return true;
}

// Vorbis: the three laced headers laid out behind the channel, rate and size words.
bool RebuildXiph(const std::uint8_t* data, std::size_t size, AM_MEDIA_TYPE* mt) {
  std::vector<XiphPacket> headers;
  if (!HasBlock(*mt, sizeof(VORBISFORMAT2)) || !SplitXiphLacing(data, size, &headers) || headers.size() != 3)
    return false;
  CFormatBlock block = KeepHeader(*mt, sizeof(VORBISFORMAT2), sizeof(VORBISFORMAT2), size);
  std::size_t at = sizeof(VORBISFORMAT2);
  for (int i = 0; i < 3; ++i) {
    block.As<VORBISFORMAT2>()->HeaderSize[i] = static_cast<DWORD>(headers[i].size);
    std::memcpy(block.At(at), headers[i].data, headers[i].size);
    at += headers[i].size;
  }
  block.Resize(at);
  Replace(mt, block, FORMAT_XiphFormat);
  return true;
}

// Every other codec: the data right after the fixed header of the type's format, with the header's size field.
bool RebuildByFormat(const std::uint8_t* data, std::size_t size, AM_MEDIA_TYPE* mt) {
  const GUID format = mt->formattype;
  std::size_t header = 0;
  if (format == FORMAT_VideoInfo) header = sizeof(VIDEOINFOHEADER);
  else if (format == FORMAT_VideoInfo2) header = sizeof(VIDEOINFOHEADER2);
  else if (format == FORMAT_WaveFormatEx) header = sizeof(WAVEFORMATEX);
  else if (format == FORMAT_WaveFormatExCodec) header = sizeof(WAVEFORMATEXCODEC);
  else if (format == FORMAT_XiphFormat) return RebuildXiph(data, size, mt);
  else return false;
  const bool wave = format == FORMAT_WaveFormatEx || format == FORMAT_WaveFormatExCodec;
  if (!HasBlock(*mt, header) || (wave && size > 0xFFFF)) return false;  // cbSize is 16 bits
  CFormatBlock block = KeepHeader(*mt, header, header, size);
  std::memcpy(block.At(header), data, size);
  if (format == FORMAT_VideoInfo)
    block.As<VIDEOINFOHEADER>()->bmiHeader.biSize = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + size);
  else if (format == FORMAT_VideoInfo2)
    block.As<VIDEOINFOHEADER2>()->bmiHeader.biSize = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + size);
  else if (format == FORMAT_WaveFormatEx)
    block.As<WAVEFORMATEX>()->cbSize = static_cast<WORD>(size);
  else
    block.As<WAVEFORMATEXCODEC>()->wfex.cbSize = static_cast<WORD>(size);
  Replace(mt, block, format);
  return true;
}

}  // namespace

bool ApplyNewExtradata(AVCodecID codec, const std::uint8_t* data, std::size_t size, AM_MEDIA_TYPE* mt) {
  if (!mt || !data || size == 0 || size > kMaxExtradata) return false;
  switch (codec) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG2VIDEO: return RebuildSequenceHeader(codec, data, size, mt);
    case AV_CODEC_ID_VC1: return RebuildVc1(data, size, mt);
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA: return RebuildSubtitleInfo(data, size, mt);
    default: return RebuildByFormat(data, size, mt);
  }
}
