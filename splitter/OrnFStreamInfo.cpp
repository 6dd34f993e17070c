/*
 * Chooses a media type builder by the stream's codec type and reports through hr whether the
 * stream can be offered. The container name is stored first because the builders read it.
 */
#include "splitter/OrnFStreamInfo.h"

#include "splitter/AudioMediaTypes.h"
#include "splitter/MediaTypeUtil.h"
#include "splitter/StereoMediaTypes.h"
#include "splitter/StreamDescription.h"
#include "splitter/SubtitleMediaTypes.h"
#include "splitter/VideoMediaTypes.h"
#include "splitter/lavf_compat.h"

COrnFStreamInfo::COrnFStreamInfo(AVFormatContext* avctx, AVStream* avstream, const char* container, HRESULT& hr,
                                 const StreamMarks& marks)
    : containerFormat(container ? container : "") {
  switch (avstream->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO: hr = BuildAudioMediaTypes(avstream, containerFormat, &mtypes); break;
    case AVMEDIA_TYPE_VIDEO:
      // The extension view of a stereoscopic video is no picture of its own: its packets go with the base's.
      if (lavf_compat::IsMvcStream(avstream, containerFormat == "mpegts")) {
        hr = S_FALSE;
        break;
      }
      hr = BuildVideoMediaTypes(avctx, avstream, containerFormat, &mtypes);
      // Only a complete success is extended; the types added go ahead of the plain ones, where a
      // client enumerating them meets them first.
      if (hr == S_OK) PrependStereoTypes(marks.mvcExtension, avstream->codecpar, &mtypes);
      break;
    case AVMEDIA_TYPE_SUBTITLE: hr = BuildSubtitleMediaTypes(avctx, avstream, containerFormat, &mtypes); break;
    default: hr = E_FAIL; break;
  }
  // A builder may have added some types before it failed; a refused stream must not keep them.
  if (FAILED(hr)) ClearMediaTypes(mtypes);
  codecInfo = GetStreamDescription(avstream, marks);
}
