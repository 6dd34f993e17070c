#include "splitter/SequenceFormat.h"

#include <algorithm>
#include <vector>

#include "splitter/ByteParser.h"
#include "splitter/NalScanner.h"
#include "splitter/ParamChange.h"

namespace {

// Far beyond any real picture; keeps every product below in range.
constexpr std::uint32_t kMaxSide = 1u << 16;

// Sample aspects by aspect_ratio_idc 1 to 16, the same table for H.264 and HEVC; 255 gives its own.
constexpr std::uint16_t kAspects[][2] = {{1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11},
                                          {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11}, {64, 33},
                                          {160, 99}, {4, 3},  {3, 2},   {2, 1}};

// A parameter set's payload without its emulation-prevention bytes (the 03 after two zero bytes).
std::vector<BYTE> Unescape(const BYTE* data, std::size_t size) {
  std::vector<BYTE> out;
  out.reserve(size);
  int zeros = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.push_back(data[i]);
  }
  return out;
}

// Bits of a parameter set with its Exp-Golomb codes. A code longer than 32 bits or a read past the end marks
// the reader bad; values read after that are meaningless and the caller refuses the set.
class CSetReader {
 public:
  explicit CSetReader(const std::vector<BYTE>& rbsp) : m_bits(rbsp.data(), rbsp.size()) {}
  std::uint32_t U(int n) {
    std::uint32_t v = 0;
    for (; n > 16; n -= 16) v = (v << 16) | m_bits.BitRead(16);
    return n > 0 ? (v << n) | m_bits.BitRead(n) : v;
  }
  void Skip(int n) {
    for (; n > 24; n -= 24) m_bits.BitSkip(24);
    if (n > 0) m_bits.BitSkip(n);
  }
  std::uint32_t Ue() {
    int zeros = 0;
    for (;;) {
      if (m_bits.RemainingBits() <= 0 || zeros > 31) {
        m_bad = true;
        return 0;
      }
      if (m_bits.BitRead(1)) break;
      ++zeros;
    }
    return zeros == 0 ? 0 : static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + U(zeros));
  }
  std::int32_t Se() {
    const std::uint32_t k = Ue();
    return (k & 1) ? static_cast<std::int32_t>((k + 1) / 2) : -static_cast<std::int32_t>(k / 2);
  }
  bool Good() const { return !m_bad && m_bits.RemainingBits() >= 0; }

 private:
  CByteParser m_bits;
  bool m_bad = false;
};

// The video usability information's aspect, the first thing in it.
void ReadVuiAspect(CSetReader& r, PictureFormat* out) {
  if (!r.U(1)) return;  // aspect_ratio_info_present_flag
  const std::uint32_t idc = r.U(8);
  if (idc == 255) {
    const std::uint32_t num = r.U(16), den = r.U(16);
    if (num && den) out->aspectNum = num, out->aspectDen = den;
  } else if (idc >= 1 && idc <= 16) {
    out->aspectNum = kAspects[idc - 1][0];
    out->aspectDen = kAspects[idc - 1][1];
  }
}

// The steps are summed in 64 bits: a set from a file may hold any 32-bit step, far outside the -128 to 127 an
// encoder writes. For those the sum wraps as the stream's arithmetic does.
void SkipAvcScalingList(CSetReader& r, int size) {
  std::int64_t last = 8, next = 8;
  for (int j = 0; j < size && r.Good(); ++j) {
    if (next != 0) next = ((last + r.Se()) % 256 + 256) % 256;
    last = next == 0 ? last : next;
  }
}

bool IsHighAvcProfile(std::uint32_t profile) {
  for (const std::uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
    if (profile == p) return true;
  return false;
}

// sps: an H.264 sequence parameter set, its one-byte NAL header included.
bool ReadAvcSps(const BYTE* sps, std::size_t size, PictureFormat* out) {
  if (size < 4) return false;
  const std::vector<BYTE> rbsp = Unescape(sps + 1, size - 1);
  CSetReader r(rbsp);
  const std::uint32_t profile = r.U(8);
  r.Skip(16);  // constraint flags, level
  r.Ue();      // seq_parameter_set_id
  std::uint32_t chroma = 1;
  bool separatePlanes = false;
  if (IsHighAvcProfile(profile)) {
    chroma = r.Ue();
    if (chroma > 3) return false;
    if (chroma == 3) separatePlanes = r.U(1) != 0;
    r.Ue();    // bit depths
    r.Ue();
    r.Skip(1);  // qpprime_y_zero_transform_bypass_flag
    if (r.U(1)) {
      for (int i = 0; i < (chroma == 3 ? 12 : 8) && r.Good(); ++i)
        if (r.U(1)) SkipAvcScalingList(r, i < 6 ? 16 : 64);
    }
  }
  r.Ue();  // log2_max_frame_num_minus4
  const std::uint32_t pocType = r.Ue();
  if (pocType == 0) {
    r.Ue();
  } else if (pocType == 1) {
    r.Skip(1);
    r.Se();
    r.Se();
    const std::uint32_t cycle = r.Ue();
    if (cycle > 255) return false;
    for (std::uint32_t i = 0; i < cycle && r.Good(); ++i) r.Se();
  }
  r.Ue();     // max_num_ref_frames
  r.Skip(1);  // gaps_in_frame_num_value_allowed_flag
  const std::uint64_t widthMbs = std::uint64_t{r.Ue()} + 1, heightUnits = std::uint64_t{r.Ue()} + 1;
  const std::uint32_t frameMbsOnly = r.U(1);
  if (!frameMbsOnly) r.Skip(1);  // mb_adaptive_frame_field_flag
  r.Skip(1);                     // direct_8x8_inference_flag
  std::uint64_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
  if (r.U(1))
    for (std::uint64_t& c : crop) c = r.Ue();
  if (r.U(1)) ReadVuiAspect(r, out);
  if (!r.Good()) return false;
  const std::uint32_t arrayType = separatePlanes ? 0 : chroma;
  const std::uint64_t unitX = arrayType == 0 || arrayType == 3 ? 1 : 2;
  const std::uint64_t unitY = (arrayType == 1 ? 2 : 1) * (2 - frameMbsOnly);
  const std::uint64_t width = widthMbs * 16, height = heightUnits * 16 * (2 - frameMbsOnly);
  const std::uint64_t cropX = unitX * (crop[0] + crop[1]), cropY = unitY * (crop[2] + crop[3]);
  if (width > kMaxSide || height > kMaxSide || cropX >= width || cropY >= height) return false;
  out->width = static_cast<std::uint32_t>(width - cropX);
  out->height = static_cast<std::uint32_t>(height - cropY);
  return true;
}

void SkipHevcProfileTierLevel(CSetReader& r, std::uint32_t maxSubLayersMinus1) {
  r.Skip(88 + 8);  // general profile (space, tier, idc, compatibility, constraint flags) and level
  bool profilePresent[8] = {}, levelPresent[8] = {};
  for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[i] = r.U(1) != 0;
    levelPresent[i] = r.U(1) != 0;
  }
  if (maxSubLayersMinus1 > 0) r.Skip(2 * static_cast<int>(8 - maxSubLayersMinus1));
  for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (profilePresent[i]) r.Skip(88);
    if (levelPresent[i]) r.Skip(8);
  }
}

void SkipHevcScalingListData(CSetReader& r) {
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    for (int matrixId = 0; matrixId < 6 && r.Good(); matrixId += sizeId == 3 ? 3 : 1) {
      if (!r.U(1)) {
        r.Ue();  // scaling_list_pred_matrix_id_delta
        continue;
      }
      const int coefficients = std::min(64, 1 << (4 + (sizeId << 1)));
      if (sizeId > 1) r.Se();  // dc coefficient
      for (int i = 0; i < coefficients && r.Good(); ++i) r.Se();
    }
  }
}

// The short-term reference picture sets; each may be predicted from the one before it, whose number of
// pictures decides how many flags it has.
bool SkipHevcShortTermSets(CSetReader& r) {
  const std::uint32_t count = r.Ue();
  if (count > 64) return false;
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < count && r.Good(); ++i) {
    std::uint32_t pictures = 0;
    if (i != 0 && r.U(1)) {  // inter_ref_pic_set_prediction_flag
      r.Skip(1);             // delta_rps_sign
      r.Ue();                // abs_delta_rps_minus1
      for (std::uint32_t j = 0; j <= previous && r.Good(); ++j) {
        const bool used = r.U(1) != 0;
        if (used || r.U(1)) ++pictures;
      }
    } else {
      const std::uint32_t negative = r.Ue(), positive = r.Ue();
      if (negative > 16 || positive > 16) return false;
      pictures = negative + positive;
      for (std::uint32_t j = 0; j < pictures && r.Good(); ++j) {
        r.Ue();
        r.Skip(1);
      }
    }
    if (pictures > 32) return false;
    previous = pictures;
  }
  return r.Good();
}

// sps: an HEVC sequence parameter set, its two-byte NAL header included.
bool ReadHevcSps(const BYTE* sps, std::size_t size, PictureFormat* out) {
  if (size < 4) return false;
  const std::vector<BYTE> rbsp = Unescape(sps + 2, size - 2);
  CSetReader r(rbsp);
  r.Skip(4);  // sps_video_parameter_set_id
  const std::uint32_t maxSubLayersMinus1 = r.U(3);
  if (maxSubLayersMinus1 > 6) return false;
  r.Skip(1);  // temporal id nesting
  SkipHevcProfileTierLevel(r, maxSubLayersMinus1);
  r.Ue();  // sps_seq_parameter_set_id
  const std::uint32_t chroma = r.Ue();
  if (chroma > 3) return false;
  const bool separatePlanes = chroma == 3 && r.U(1) != 0;
  const std::uint64_t width = r.Ue(), height = r.Ue();
  std::uint64_t window[4] = {0, 0, 0, 0};  // left, right, top, bottom
  if (r.U(1))
    for (std::uint64_t& w : window) w = r.Ue();
  r.Ue();  // bit depths
  r.Ue();
  const std::uint32_t pocLsbBits = r.Ue() + 4;
  if (pocLsbBits > 16) return false;
  const bool allSubLayers = r.U(1) != 0;
  for (std::uint32_t i = allSubLayers ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
    r.Ue();
    r.Ue();
    r.Ue();
  }
  for (int i = 0; i < 6; ++i) r.Ue();  // coding and transform block sizes, hierarchy depths
  if (r.U(1) && r.U(1)) SkipHevcScalingListData(r);
  r.Skip(2);      // amp, sample adaptive offset
  if (r.U(1)) {   // pcm_enabled_flag
    r.Skip(8);    // pcm bit depths
    r.Ue();
    r.Ue();
    r.Skip(1);
  }
  if (!SkipHevcShortTermSets(r)) return false;
  if (r.U(1)) {  // long_term_ref_pics_present_flag
    const std::uint32_t longTerm = r.Ue();
    if (longTerm > 32) return false;
    for (std::uint32_t i = 0; i < longTerm && r.Good(); ++i) r.Skip(static_cast<int>(pocLsbBits) + 1);
  }
  r.Skip(2);  // temporal mvp, strong intra smoothing
  if (r.U(1)) ReadVuiAspect(r, out);
  if (!r.Good()) return false;
  const std::uint32_t arrayType = separatePlanes ? 0 : chroma;
  const std::uint64_t unitX = arrayType == 1 || arrayType == 2 ? 2 : 1, unitY = arrayType == 1 ? 2 : 1;
  const std::uint64_t cropX = unitX * (window[0] + window[1]), cropY = unitY * (window[2] + window[3]);
  if (width > kMaxSide || height > kMaxSide || cropX >= width || cropY >= height) return false;
  out->width = static_cast<std::uint32_t>(width - cropX);
  out->height = static_cast<std::uint32_t>(height - cropY);
  return true;
}

// avcC: the count of sequence sets in byte 5, the first one after it.
const BYTE* FirstAvccSet(const BYTE* data, std::size_t size, std::size_t* length) {
  if (size < 8 || (data[5] & 0x1F) == 0) return nullptr;
  const std::size_t n = std::size_t{data[6]} << 8 | data[7];
  if (8 + n > size) return nullptr;
  *length = n;
  return data + 8;
}

// hvcC: from byte 23 on, arrays of units, each array with its unit type and count.
const BYTE* FirstHvccSet(const BYTE* data, std::size_t size, std::size_t* length) {
  if (size < 23) return nullptr;
  std::size_t at = 23;
  for (int a = 0; a < data[22]; ++a) {
    if (at + 3 > size) return nullptr;
    const int type = data[at] & 0x3F;
    const std::size_t units = std::size_t{data[at + 1]} << 8 | data[at + 2];
    at += 3;
    for (std::size_t u = 0; u < units; ++u) {
      if (at + 2 > size) return nullptr;
      const std::size_t n = std::size_t{data[at]} << 8 | data[at + 1];
      if (at + 2 + n > size) return nullptr;
      if (type == 33) {
        *length = n;
        return data + at + 2;
      }
      at += 2 + n;
    }
  }
  return nullptr;
}

// The first sequence parameter set of H.264 or HEVC data: a configuration record (first byte 1) or start-code
// units. Null when there is none.
const BYTE* FindSequenceSet(AVCodecID codec, const BYTE* data, std::size_t size, std::size_t* length) {
  const bool hevc = codec == AV_CODEC_ID_HEVC;
  if (data[0] == 1) return hevc ? FirstHvccSet(data, size, length) : FirstAvccSet(data, size, length);
  CNalScanner nal;
  nal.Init(data, size);
  while (nal.NextNAL()) {
    if (nal.GetDataLength() == 0) continue;
    const int type = hevc ? (nal.GetData()[0] >> 1) & 0x3F : nal.GetType();
    if (type == (hevc ? 33 : 7)) {
      *length = nal.GetDataLength();
      return nal.GetData();
    }
  }
  return nullptr;
}

// MPEG-2: the sequence header's size and display aspect, widened by the sequence extension that follows it.
bool ReadMpeg2SequenceHeader(const BYTE* data, std::size_t size, PictureFormat* out) {
  std::size_t at = 0;
  while (at + 4 <= size && !(data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && data[at + 3] == 0xB3)) ++at;
  if (at + 12 > size) return false;
  CByteParser header(data + at + 4, size - at - 4);
  std::uint32_t width = header.BitRead(12), height = header.BitRead(12);
  const std::uint32_t aspect = header.BitRead(4);
  header.BitSkip(4);   // frame rate
  header.BitSkip(18);  // bit rate
  header.BitSkip(12);  // marker, buffer size, constrained flag
  for (int matrix = 0; matrix < 2; ++matrix)
    if (header.BitRead(1))
      for (int i = 0; i < 64; ++i) header.BitSkip(8);
  header.ByteAlign();
  const std::size_t ext = at + 4 + header.Pos();
  if (ext + 7 <= size && data[ext] == 0 && data[ext + 1] == 0 && data[ext + 2] == 1 && data[ext + 3] == 0xB5 &&
      (data[ext + 4] >> 4) == 1) {
    CByteParser extension(data + ext + 4, size - ext - 4);
    extension.BitSkip(4 + 8 + 1 + 2);  // identifier, profile and level, progressive, chroma format
    width |= extension.BitRead(2) << 12;
    height |= extension.BitRead(2) << 12;
  }
  if (width == 0 || height == 0) return false;
  out->width = width;
  out->height = height;
  // The code gives the display's shape (or square samples); the samples' shape follows from the size.
  static constexpr std::uint32_t kDisplay[][2] = {{4, 3}, {16, 9}, {221, 100}};
  if (aspect >= 2 && aspect <= 4) {
    out->aspectNum = kDisplay[aspect - 2][0] * height;
    out->aspectDen = kDisplay[aspect - 2][1] * width;
  }
  return true;
}

}  // namespace

bool ReadPictureFormat(AVCodecID codec, const BYTE* data, std::size_t size, PictureFormat* out) {
  if (!data || !out || size == 0) return false;
  PictureFormat format;
  bool read = false;
  if (codec == AV_CODEC_ID_MPEG2VIDEO) {
    read = ReadMpeg2SequenceHeader(data, size, &format);
  } else if (codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC) {
    std::size_t length = 0;
    const BYTE* sps = FindSequenceSet(codec, data, size, &length);
    read = sps && (codec == AV_CODEC_ID_H264 ? ReadAvcSps(sps, length, &format) : ReadHevcSps(sps, length, &format));
  }
  if (read) *out = format;
  return read;
}

std::vector<std::uint8_t> PictureChangeRecord(AVCodecID codec, const BYTE* data, std::size_t size) {
  PictureFormat format;
  if (!ReadPictureFormat(codec, data, size, &format)) return {};
  ParamChangeValues values;
  values.width = format.width;
  values.height = format.height;
  values.aspectNum = format.aspectNum;
  values.aspectDen = format.aspectDen;
  return WriteParamChange(values);
}
