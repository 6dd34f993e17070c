/*
 * Builds the chapter list either from the container's own chapters or from an embedded cue sheet,
 * which replaces whatever the list held before.
 */
#include "splitter/Chapters.h"

#include "splitter/CueSheet.h"

std::vector<DemuxerChapter> ChaptersFromContext(const AVFormatContext* ctx) {
  std::vector<DemuxerChapter> chapters;
  if (ctx == nullptr) return chapters;
  const AVRational hundredNs = {1, 10000000};
  for (unsigned i = 0; i < ctx->nb_chapters; ++i) {
    const AVChapter* ch = ctx->chapters[i];
    DemuxerChapter chapter;
    chapter.id = ch->id;
    // With a time base of 1/1000, a start of 5000 is 5 seconds and becomes 50000000.
    chapter.start = av_rescale_q(ch->start, ch->time_base, hundredNs);
    chapter.end = av_rescale_q(ch->end, ch->time_base, hundredNs);
    if (const AVDictionaryEntry* title = av_dict_get(ch->metadata, "title", nullptr, 0)) chapter.title = title->value;
    chapters.push_back(chapter);
  }
  return chapters;
}

bool ApplyCueSheet(AVFormatContext* ctx, std::vector<DemuxerChapter>* chapters) {
  if (ctx == nullptr) return false;
  const AVDictionaryEntry* entry = av_dict_get(ctx->metadata, "CUESHEET", nullptr, 0);
  if (entry == nullptr) return false;
  // Parsing goes into a local sheet, so a rejected one leaves both the chapters and the metadata
  // as they were.
  CueSheet sheet;
  if (sheet.Parse(entry->value) != S_OK) return false;
  // The lookup comes first because av_dict_set would overwrite a title the container already has.
  if (!sheet.title.empty() && av_dict_get(ctx->metadata, "title", nullptr, 0) == nullptr)
    av_dict_set(&ctx->metadata, "title", sheet.title.c_str(), 0);
  if (!sheet.performer.empty() && av_dict_get(ctx->metadata, "artist", nullptr, 0) == nullptr)
    av_dict_set(&ctx->metadata, "artist", sheet.performer.c_str(), 0);
  chapters->clear();
  for (const CueTrack& track : sheet.tracks)
    chapters->push_back({track.number, track.time, track.time, CueChapterTitle(track)});
  return true;
}
