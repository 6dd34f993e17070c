#pragma once
// The default stream choice of a freshly opened source: which video, audio and subtitle record the filter's
// pins carry first. Pure functions over the demuxer's lists, so every rule can be tested on its own.
#include <list>
#include <string>

#include "splitter/BaseDemuxer.h"

extern "C" {
#include <libavformat/avformat.h>
}

struct AudioChoicePrefs {
  bool preferHighQuality = true;
  bool impairedAudio = false;
};

// ctx gives each record's library stream (record pid = stream index). isRealMedia enables the RealMedia rules.
const CBaseDemuxer::stream* ChooseVideoStream(const AVFormatContext* ctx, const CBaseDemuxer::CStreamList& videos,
                                              bool isRealMedia);
const CBaseDemuxer::stream* ChooseAudioStream(const AVFormatContext* ctx, const CBaseDemuxer::CStreamList& audios,
                                              const std::list<std::string>& languages, bool isRealMedia,
                                              const AudioChoicePrefs& prefs);
// A result whose pid is negative is a pseudo stream ("No subtitles" when nothing else fits).
const CBaseDemuxer::stream* ChooseSubtitleStream(const AVFormatContext* ctx, const CBaseDemuxer::CStreamList& subs,
                                                 const std::list<SubtitleSelector>& selectors,
                                                 const std::string& audioLanguage);
// Higher is better.
int AudioQualityRank(const AVCodecParameters* par);
