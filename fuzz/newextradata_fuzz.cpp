// New codec private data met in the middle of a stream: the rebuilt format blocks of each codec and format,
// the picture format read from it, and the watch for formats that change inside a stream's own packets.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "include/SplitterMediaTypes.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/InbandFormatWatch.h"
#include "splitter/MediaFormatBlocks.h"
#include "splitter/MediaTypeUtil.h"
#include "splitter/NewExtradata.h"
#include "splitter/SequenceFormat.h"
#include "splitter/SplitterGuids.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzQuietMediaLibraries();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const AVCodecID codec = in.PickValueInArray({AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_VC1,
                                               AV_CODEC_ID_ASS, AV_CODEC_ID_AAC, AV_CODEC_ID_VORBIS, AV_CODEC_ID_MPEG4});
  struct Format {
    GUID type;
    std::size_t header;
  };
  const Format format = in.PickValueInArray<Format>({{FORMAT_MPEG2Video, sizeof(MPEG2VIDEOINFO)},
                                                     {FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER)},
                                                     {FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2)},
                                                     {FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX)},
                                                     {FORMAT_WaveFormatExCodec, sizeof(WAVEFORMATEXCODEC)},
                                                     {FORMAT_XiphFormat, sizeof(VORBISFORMAT2)},
                                                     {SUBTITLE_INFO_FORMAT, sizeof(SubtitleInfoBlock)}});
  const bool avc1 = in.ConsumeBool();
  // The bytes on the heap at their exact size, so a read one past them shows.
  const std::vector<BYTE> extra = in.ConsumeRemainingBytes<BYTE>();

  const std::vector<BYTE> header(format.header, 0);
  AM_MEDIA_TYPE mt = MakeMediaType(MEDIATYPE_Video, avc1 ? MEDIASUBTYPE_AVC1 : GUID{}, format.type, header.data(),
                                   header.size());
  ApplyNewExtradata(codec, extra.data(), extra.size(), &mt);
  FreeMediaType(mt);

  PictureFormat picture;
  ReadPictureFormat(codec, extra.data(), extra.size(), &picture);

  // The first half as the private data the stream was opened with, the second as a packet.
  AVCodecParameters opened{};
  opened.codec_id = codec;
  opened.extradata = const_cast<BYTE*>(extra.data());
  opened.extradata_size = static_cast<int>(extra.size() / 2);
  if (CInbandFormatWatch::Watches(opened)) {
    CInbandFormatWatch watch(opened);
    InbandChange change;
    watch.Changed(extra.data() + extra.size() / 2, extra.size() - extra.size() / 2, true, &change);
  }
  return 0;
}
