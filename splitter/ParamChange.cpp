/*
 * Reads and writes parameter-change records. For reading, Parse turns the bytes into optional
 * values, Plausible judges them, and ApplyParamChange then patches the format block that matches
 * the media type. WriteParamChange goes the other way and emits the field order that Parse
 * expects.
 */
#include "splitter/ParamChange.h"

#include <cstdint>
#include <optional>

#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "splitter/MediaFormatBlocks.h"
#include "splitter/SplitterGuids.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/rational.h>
}

namespace {

// The most channels any of the library's decoders opens with.
constexpr std::uint32_t kMaxChannels = 512;

// A field stays empty unless its flag was set. Parse fills width with height, and aspectNum with
// aspectDen, or fails.
struct ParamChange {
  std::optional<std::uint32_t> channels, sampleRate, width, height, aspectNum, aspectDen;
};

class CReader {
 public:
  CReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool Read(std::size_t bytes, std::uint64_t* value) {
    // m_at moves only after this test has passed, so it never exceeds m_size and the subtraction
    // cannot wrap.
    if (m_size - m_at < bytes || m_at > m_size) return false;
    *value = 0;
    // The lowest byte comes first, whatever the host's byte order: 80 02 00 00 gives 0x280, which
    // is 640.
    for (std::size_t i = 0; i < bytes; ++i) *value |= static_cast<std::uint64_t>(m_data[m_at + i]) << (8 * i);
    m_at += bytes;
    return true;
  }
  bool Read32(std::optional<std::uint32_t>* out) {
    std::uint64_t v;
    if (!Read(4, &v)) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

// Fields carry no tags, so they must be read in exactly this order. A failure may leave *out
// partly filled, and the caller then discards it.
bool Parse(const std::uint8_t* data, std::size_t size, ParamChange* out) {
  if (!data) return false;
  CReader r(data, size);
  std::uint64_t flags, skipped;
  if (!r.Read(4, &flags)) return false;
  if ((flags & 0x1) && !r.Read32(&out->channels)) return false;
  // The eight bytes are not used, but must be stepped over for the sample rate and size to be
  // found.
  if ((flags & 0x2) && !r.Read(8, &skipped)) return false;
  if ((flags & 0x4) && !r.Read32(&out->sampleRate)) return false;
  if ((flags & 0x8) && (!r.Read32(&out->width) || !r.Read32(&out->height))) return false;
  if ((flags & 0x8000) && (!r.Read32(&out->aspectNum) || !r.Read32(&out->aspectDen))) return false;
  return true;
}

// Every value fits the signed fields it goes into and describes something a decoder can open: a picture the
// library's own size rule takes, a channel count and a rate above 0, an aspect whose terms fit a rational.
bool Plausible(const ParamChange& c) {
  // An absent value passes, so a record may change just one thing.
  const auto positiveInt = [](const std::optional<std::uint32_t>& v) { return !v || (*v > 0 && *v <= INT32_MAX); };
  if (c.width && (!positiveInt(c.width) || !positiveInt(c.height) ||
                  av_image_check_size(*c.width, *c.height, 0, nullptr) < 0)) {
    return false;
  }
  // The limit also keeps the count within the 16-bit nChannels it is later cast to.
  if (c.channels && (*c.channels == 0 || *c.channels > kMaxChannels)) return false;
  // An aspect term of 0 means the container does not know it: the type keeps its own.
  if ((c.aspectNum && *c.aspectNum > INT32_MAX) || (c.aspectDen && *c.aspectDen > INT32_MAX)) return false;
  return positiveInt(c.sampleRate);
}

// Needs both width and height present. The left and top edges of the rectangles keep their values.
void SetSize(RECT& source, RECT& target, BITMAPINFOHEADER& bmi, const ParamChange& c) {
  bmi.biWidth = static_cast<LONG>(*c.width);
  bmi.biHeight = static_cast<LONG>(*c.height);
  source.right = target.right = bmi.biWidth;
  source.bottom = target.bottom = bmi.biHeight;
}

}  // namespace

bool ApplyParamChange(const std::uint8_t* data, std::size_t size, AM_MEDIA_TYPE* mt) {
  ParamChange c;
  // Parsing and value checks finish before the first write, and each branch below checks its block
  // size before writing, so a refusal leaves the type as it was.
  if (!mt || !Parse(data, size, &c) || !Plausible(c)) return false;
  const GUID& f = mt->formattype;
  if (f == FORMAT_VideoInfo || f == FORMAT_MPEGVideo) {
    if (mt->cbFormat < sizeof(VIDEOINFOHEADER) || !mt->pbFormat) return false;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
    if (c.width && c.height) SetSize(vih->rcSource, vih->rcTarget, vih->bmiHeader, c);
  } else if (f == FORMAT_VideoInfo2 || f == FORMAT_MPEG2Video) {
    if (mt->cbFormat < sizeof(VIDEOINFOHEADER2) || !mt->pbFormat) return false;
    auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(mt->pbFormat);
    if (c.width && c.height) SetSize(vih2->rcSource, vih2->rcTarget, vih2->bmiHeader, c);
    // The picture aspect is the size times the sample aspect, so this must follow SetSize. For
    // 720x576 with samples of 16:15, 11520:8640 reduces to 4:3. Without a new size in the record,
    // the size already in the block is used.
    if (c.aspectNum && c.aspectDen && *c.aspectNum && *c.aspectDen) {
      int x = 0, y = 0;
      av_reduce(&x, &y, static_cast<std::int64_t>(vih2->bmiHeader.biWidth) * *c.aspectNum,
                static_cast<std::int64_t>(vih2->bmiHeader.biHeight) * *c.aspectDen, 2147483647);
      vih2->dwPictAspectRatioX = static_cast<DWORD>(x);
      vih2->dwPictAspectRatioY = static_cast<DWORD>(y);
    }
  } else if (f == FORMAT_WaveFormatEx || f == FORMAT_WaveFormatExCodec) {
    const bool codec = f == FORMAT_WaveFormatExCodec;
    if (mt->cbFormat < (codec ? sizeof(WAVEFORMATEXCODEC) : sizeof(WAVEFORMATEX)) || !mt->pbFormat) return false;
    WAVEFORMATEX* wfex = codec ? &reinterpret_cast<WAVEFORMATEXCODEC*>(mt->pbFormat)->wfex
                               : reinterpret_cast<WAVEFORMATEX*>(mt->pbFormat);
    if (c.channels) wfex->nChannels = static_cast<WORD>(*c.channels);
    if (c.sampleRate) wfex->nSamplesPerSec = *c.sampleRate;
  }
  // An accepted record also succeeds when the type has no field for its values, such as a picture
  // size for an audio type.
  return true;
}

std::vector<std::uint8_t> WriteParamChange(const ParamChangeValues& values) {
  std::vector<std::uint8_t> record;
  const auto put = [&record](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // Half a pair is dropped and its flag stays clear, since a reader would expect both values after
  // the flag.
  const bool size = values.width && values.height, aspect = values.aspectNum && values.aspectDen;
  // A size of 1920x1080 alone gives flag word 0x8 and twelve bytes: 08 00 00 00, 80 07 00 00, 38
  // 04 00 00. With no values the record is just four zero bytes.
  put((values.channels ? 0x1u : 0u) | (values.sampleRate ? 0x4u : 0u) | (size ? 0x8u : 0u) | (aspect ? 0x8000u : 0u));
  if (values.channels) put(*values.channels);
  if (values.sampleRate) put(*values.sampleRate);
  if (size) put(*values.width), put(*values.height);
  if (aspect) put(*values.aspectNum), put(*values.aspectDen);
  return record;
}
