/*
 * Opens a recording with libavformat, notes what its streams say about themselves, then decodes
 * the first video stream to read the number drawn into each picture. ProbeRecording collects the
 * stream facts first and lets ReadPictures run last, because that reads the input to its end.
 * ReadPictures passes the video packets to DecodeNumbers, which appends to the same RecordedMedia.
 * RunFfprobe shares none of this and asks the command line tool about the file instead.
 */
#include "MediaProbe.h"

#include <cstddef>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tests/support/CommandOutput.h"
#include "SyntheticMedia.h"

namespace {
// An unknown time becomes 0, so callers that must tell it from a real zero test for AV_NOPTS_VALUE
// first.
double Seconds(int64_t value, AVRational base) { return value == AV_NOPTS_VALUE ? 0.0 : value * av_q2d(base); }

void DecodeNumbers(AVCodecContext* decoder, AVPacket* packet, AVFrame* frame, RecordedMedia& media) {
  if (avcodec_send_packet(decoder, packet) < 0) return;
  // One packet may give no picture or several, as the decoder holds some back for reordering. Both
  // lists grow once per picture, so equal indexes mean the same picture.
  while (avcodec_receive_frame(decoder, frame) == 0) {
    media.pictureNumbers.push_back(ReadPictureNumber(frame->data[0], frame->linesize[0]));
    const int below = 2 * kCounterBlock;
    // The second row starts two blocks down and is one block high, so a picture needs three block
    // heights; with less, the read would leave the plane.
    media.pictureNumbersBelow.push_back(
        frame->height >= below + kCounterBlock
            ? ReadPictureNumber(frame->data[0] + static_cast<std::ptrdiff_t>(below) * frame->linesize[0],
                                frame->linesize[0])
            : 0);
    av_frame_unref(frame);
  }
}

void ReadPictures(AVFormatContext* input, int videoIndex, RecordedMedia& media) {
  const AVCodecParameters* par = input->streams[videoIndex]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // The codec is tested by itself because a context can be allocated without one. On failure the
  // lists stay empty and the frees below still run.
  if (codec != nullptr && decoder != nullptr && avcodec_parameters_to_context(decoder, par) >= 0 &&
      avcodec_open2(decoder, codec, nullptr) >= 0) {
    while (av_read_frame(input, packet) >= 0) {
      if (packet->stream_index == videoIndex) DecodeNumbers(decoder, packet, frame, media);
      av_packet_unref(packet);
    }
    // The null packet drains the decoder; without it the pictures still held back at the end would
    // be missing.
    DecodeNumbers(decoder, nullptr, frame, media);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
}
}  // namespace

RecordedMedia ProbeRecording(const std::string& path) {
  RecordedMedia media;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return media;
  if (avformat_find_stream_info(input, nullptr) < 0) {
    avformat_close_input(&input);
    return media;
  }
  media.opened = true;
  media.duration = input->duration == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(input->duration) / AV_TIME_BASE;
  int videoIndex = -1;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* st = input->streams[i];
    const AVCodecParameters* par = st->codecpar;
    // The first video stream wins, while a later audio stream overwrites an earlier one.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0) {
      videoIndex = static_cast<int>(i);
      media.videoCodec = avcodec_get_name(par->codec_id);
      media.width = par->width;
      media.height = par->height;
      media.profile = par->profile;
      // A zero numerator means that the average is unknown.
      media.frameRate = av_q2d(st->avg_frame_rate.num != 0 ? st->avg_frame_rate : st->r_frame_rate);
      if (st->start_time != AV_NOPTS_VALUE) media.videoStart = Seconds(st->start_time, st->time_base);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      media.audioCodec = avcodec_get_name(par->codec_id);
      media.sampleRate = par->sample_rate;
      media.channels = par->ch_layout.nb_channels;
      if (st->start_time != AV_NOPTS_VALUE) media.audioStart = Seconds(st->start_time, st->time_base);
      media.audioDuration = Seconds(st->duration, st->time_base);
    }
  }
  if (videoIndex >= 0) ReadPictures(input, videoIndex, media);
  avformat_close_input(&input);
  return media;
}

std::string RunFfprobe(const std::string& path) {
  // Only errors are logged, and they are merged into the output, so a failure shows up in the
  // returned text.
  const std::string command = std::string(FFPROBE_PATH) +
                              " -v error -show_entries stream=codec_name,width,height,profile,r_frame_rate,"
                              "sample_rate,channels:format=duration -of default=noprint_wrappers=1 '" +
                              path + "' 2>&1";
  return CommandOutput(command);
}
