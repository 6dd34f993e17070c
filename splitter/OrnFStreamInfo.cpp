#include "splitter/OrnFStreamInfo.h"

#include "splitter/AudioMediaTypes.h"
#include "splitter/MediaTypeUtil.h"
#include "splitter/StreamDescription.h"
#include "splitter/SubtitleMediaTypes.h"
#include "splitter/VideoMediaTypes.h"

COrnFStreamInfo::COrnFStreamInfo(AVFormatContext* avctx, AVStream* avstream, const char* container, HRESULT& hr,
                                 const StreamMarks& marks)
    : containerFormat(container ? container : "") {
  switch (avstream->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO: hr = BuildAudioMediaTypes(avstream, containerFormat, &mtypes); break;
    case AVMEDIA_TYPE_VIDEO: hr = BuildVideoMediaTypes(avctx, avstream, containerFormat, &mtypes); break;
    case AVMEDIA_TYPE_SUBTITLE: hr = BuildSubtitleMediaTypes(avctx, avstream, containerFormat, &mtypes); break;
    default: hr = E_FAIL; break;
  }
  if (FAILED(hr)) ClearMediaTypes(mtypes);
  codecInfo = GetStreamDescription(avstream, marks);
}
