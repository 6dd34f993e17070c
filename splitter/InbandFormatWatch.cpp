#include "splitter/InbandFormatWatch.h"

#include <iterator>

#include "splitter/ExtradataParser.h"
#include "splitter/NalScanner.h"
#include "splitter/ParamChange.h"
#include "splitter/SequenceFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr BYTE kStartCode[] = {0, 0, 0, 1};
constexpr int kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

bool InStartCodeForm(const AVCodecParameters& par) {
  return !(par.extradata_size > 0 && par.extradata[0] == 1);
}

void AppendUnit(const CNalScanner& nal, std::vector<BYTE>* out) {
  const BYTE* unit = nal.GetData();
  std::size_t length = nal.GetDataLength();
  // The zero byte of a four-byte start code that follows stays with the unit before it; no unit ends in zero.
  while (length > 0 && unit[length - 1] == 0) --length;
  out->insert(out->end(), std::begin(kStartCode), std::end(kStartCode));
  out->insert(out->end(), unit, unit + length);
}

// The unit's parameter sets in start-code form: the sequence-level ones (H.264's sequence sets, HEVC's video
// and sequence sets) in *sequence, those and the picture sets in *all. They come before the first picture
// slice, so the scan ends there and never walks a picture's data.
void CollectSets(AVCodecID codec, const BYTE* data, std::size_t size, std::vector<BYTE>* sequence,
                 std::vector<BYTE>* all) {
  const bool hevc = codec == AV_CODEC_ID_HEVC;
  CNalScanner nal;
  nal.Init(data, size);
  while (nal.NextNAL()) {
    if (nal.GetDataLength() == 0) continue;
    const int type = hevc ? (nal.GetData()[0] >> 1) & 0x3F : nal.GetType();
    const bool slice = hevc ? type < 32 : type >= 1 && type <= 5;
    if (slice) break;
    const bool sequenceSet = hevc ? type == 32 || type == 33 : type == 7;
    const bool pictureSet = hevc ? type == 34 : type == 8;
    if (sequenceSet) AppendUnit(nal, sequence);
    if (all && (sequenceSet || pictureSet)) AppendUnit(nal, all);
  }
}

// MPEG-2: the sequence header with its extension, as the stream's private data holds it.
std::vector<BYTE> SequenceHeader(const BYTE* data, std::size_t size) {
  std::vector<BYTE> header(size);
  CExtradataParser parser(data, size);
  header.resize(parser.ParseMPEGSequenceHeader(header.data(), header.size()));
  return header;
}

// The ADTS header's sampling index << 4 | channel configuration; -1 for a packet that does not begin with
// one, or whose channels are given in the frame itself (configuration 0).
int AdtsConfig(const BYTE* data, std::size_t size) {
  if (size < 7 || data[0] != 0xFF || (data[1] & 0xF6) != 0xF0) return -1;  // sync word, layer 0
  const int index = (data[2] >> 2) & 0xF;
  const int channels = ((data[2] & 1) << 2) | (data[3] >> 6);
  if (index >= static_cast<int>(std::size(kAacRates)) || channels == 0) return -1;
  return index << 4 | channels;
}

int ChannelCount(int configuration) { return configuration == 7 ? 8 : configuration; }

// What the ADTS headers of the stream the library opened would say. The library reports an HE-AAC stream at
// its output rate, twice the rate in its headers, and a parametric-stereo one with two channels where the
// headers carry one.
int OpenedAdtsConfig(const AVCodecParameters& par) {
  const bool sbr = par.profile == FF_PROFILE_AAC_HE || par.profile == FF_PROFILE_AAC_HE_V2;
  const int rate = sbr ? par.sample_rate / 2 : par.sample_rate;
  const int channels = par.profile == FF_PROFILE_AAC_HE_V2 ? 1 : par.ch_layout.nb_channels;
  const int configuration = channels == 8 ? 7 : channels;
  if (configuration < 1 || configuration > 7) return -1;
  for (int i = 0; i < static_cast<int>(std::size(kAacRates)); ++i)
    if (kAacRates[i] == rate) return i << 4 | configuration;
  return -1;
}

}  // namespace

bool CInbandFormatWatch::Watches(const AVCodecParameters& par) {
  switch (par.codec_id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC: return InStartCodeForm(par);
    case AV_CODEC_ID_MPEG2VIDEO: return true;
    case AV_CODEC_ID_AAC: return par.extradata_size <= 0;
    default: return false;
  }
}

CInbandFormatWatch::CInbandFormatWatch(const AVCodecParameters& par) : m_codec(par.codec_id) {
  const BYTE* extradata = par.extradata;
  const std::size_t size = par.extradata && par.extradata_size > 0 ? static_cast<std::size_t>(par.extradata_size) : 0;
  if (m_codec == AV_CODEC_ID_AAC) m_audioConfig = OpenedAdtsConfig(par);
  else if (m_codec == AV_CODEC_ID_MPEG2VIDEO) m_sequence = SequenceHeader(extradata, size);
  else if (size > 0) CollectSets(m_codec, extradata, size, &m_sequence, nullptr);
}

bool CInbandFormatWatch::Changed(const BYTE* data, std::size_t size, bool keyFrame, InbandChange* change) {
  if (!data || size == 0 || !change) return false;
  if (m_codec == AV_CODEC_ID_AAC) return AudioChanged(data, size, change);
  return keyFrame && VideoChanged(data, size, change);
}

bool CInbandFormatWatch::VideoChanged(const BYTE* data, std::size_t size, InbandChange* change) {
  std::vector<BYTE> sequence, all;
  if (m_codec == AV_CODEC_ID_MPEG2VIDEO) all = sequence = SequenceHeader(data, size);
  else CollectSets(m_codec, data, size, &sequence, &all);
  if (sequence.empty() || sequence == m_sequence) return false;
  m_sequence = std::move(sequence);
  change->paramChange = PictureChangeRecord(m_codec, all.data(), all.size());
  change->extradata = std::move(all);
  return true;
}

bool CInbandFormatWatch::AudioChanged(const BYTE* data, std::size_t size, InbandChange* change) {
  const int config = AdtsConfig(data, size);
  if (config < 0 || config == m_audioConfig) return false;
  // A stream opened without a readable configuration starts from its first header.
  const bool first = m_audioConfig < 0;
  m_audioConfig = config;
  if (first) return false;
  change->extradata.clear();
  ParamChangeValues values;
  values.channels = static_cast<std::uint32_t>(ChannelCount(config & 0xF));
  values.sampleRate = static_cast<std::uint32_t>(kAacRates[config >> 4]);
  change->paramChange = WriteParamChange(values);
  return true;
}
