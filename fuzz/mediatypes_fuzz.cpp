// The decoders' readers of the media types a splitter offers: a format block of any length and content
// under each major and format type they take.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "include/SplitterMediaTypes.h"
#include "outside/decoders/AudioInputFormat.h"
#include "outside/decoders/VideoInputFormat.h"
#include "platform/dshow/core/MediaGuids.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzQuietMediaLibraries();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool video = in.ConsumeBool();
  AM_MEDIA_TYPE mt{};
  mt.majortype = video ? MEDIATYPE_Video : MEDIATYPE_Audio;
  mt.formattype = video
                      ? in.PickValueInArray({FORMAT_VideoInfo, FORMAT_VideoInfo2, FORMAT_MPEGVideo, FORMAT_MPEG2Video})
                      : in.PickValueInArray({FORMAT_WaveFormatEx, FORMAT_WaveFormatExCodec, FORMAT_XiphFormat});
  // The subtype as a four-character code (the common form), or a whole GUID.
  if (in.ConsumeBool()) {
    mt.subtype = MakeGuid("00000000-0000-0010-8000-00AA00389B71");
    mt.subtype.Data1 = in.ConsumeIntegral<std::uint32_t>();
  } else {
    const std::vector<std::uint8_t> guid = in.ConsumeBytes<std::uint8_t>(sizeof(GUID));
    if (!guid.empty()) std::memcpy(&mt.subtype, guid.data(), guid.size());
  }
  // The block on the heap at its exact size, so a read one past it shows.
  std::vector<BYTE> block = in.ConsumeRemainingBytes<BYTE>();
  mt.cbFormat = static_cast<ULONG>(block.size());
  mt.pbFormat = block.empty() ? nullptr : block.data();
  if (video) {
    VideoInputFormat format;
    ParseVideoInputType(mt, &format);
  } else {
    AudioInputFormat format;
    ParseAudioInputType(mt, &format);
  }
  return 0;
}
