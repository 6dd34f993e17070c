/*
 * Builds up to two stereo variants of the base view's H.264 media type and puts them at the front
 * of its list. GrownBlock copies the format block with spare room, PrependStereoTypes fills that
 * room from the extension's private data, and TypeWithBlock trims the block and wraps it in a type
 * with a new FourCC. Every early return comes before the first change to the list or to base.
 */
#include "splitter/StereoMediaTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

#include "splitter/AvcExtradata.h"
#include "splitter/MediaTypeUtil.h"
#include "splitter/NalScanner.h"
#include "splitter/SplitterGuids.h"

namespace {

constexpr std::size_t kSeqHeaderOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
constexpr GUID kH264 = FourccSubtype(MakeFourcc('H', '2', '6', '4'));

// The type as a block with room for `room` more bytes of sequence header; empty when it is no whole
// MPEG2VIDEOINFO.
std::vector<BYTE> GrownBlock(const AM_MEDIA_TYPE& mt, std::size_t room) {
  if (mt.formattype != FORMAT_MPEG2Video || mt.pbFormat == nullptr || mt.cbFormat < sizeof(MPEG2VIDEOINFO)) return {};
  const auto* mp2 = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
  // A header length that runs past the block would put the later append at a wrong offset.
  if (kSeqHeaderOffset + mp2->cbSequenceHeader > mt.cbFormat) return {};
  std::vector<BYTE> block(mt.pbFormat, mt.pbFormat + mt.cbFormat);
  block.resize(std::max(block.size(), kSeqHeaderOffset + mp2->cbSequenceHeader + room));
  return block;
}

AM_MEDIA_TYPE TypeWithBlock(const AM_MEDIA_TYPE& model, std::vector<BYTE>& block, DWORD fourcc) {
  auto* mp2 = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
  mp2->hdr.bmiHeader.biCompression = fourcc;
  // Unused room is cut off, but never below the full struct, which itself holds the first header
  // bytes.
  block.resize(std::max(sizeof(MPEG2VIDEOINFO), kSeqHeaderOffset + mp2->cbSequenceHeader));
  AM_MEDIA_TYPE mt = DuplicateMediaType(model);
  SetFormatBlock(mt, block.data(), block.size());
  mt.subtype = FourccSubtype(fourcc);
  return mt;
}

struct ProfileLevel {
  int profile;
  int level;
};

// Profile and level from the first subset sequence parameter set (NAL type 15) of start-code data.
std::optional<ProfileLevel> SubsetProfile(const BYTE* data, std::size_t size) {
  CNalScanner scanner;
  scanner.Init(data, size);
  while (scanner.NextNAL()) {
    if (scanner.GetType() != 15 || scanner.GetDataLength() < 4) continue;
    // Byte 0 is the NAL header, byte 1 the profile and byte 3 the level, hence the minimum of 4
    // bytes; a byte 3 of 40 is level 4.0.
    return ProfileLevel{scanner.GetData()[1], scanner.GetData()[3]};
  }
  return std::nullopt;
}

}  // namespace

void PrependStereoTypes(const AVCodecParameters* extension, AVCodecParameters* base,
                        std::vector<AM_MEDIA_TYPE>* mtypes) {
  if (extension == nullptr || extension->extradata == nullptr || extension->extradata_size <= 0) return;
  const auto h264 = std::find_if(mtypes->begin(), mtypes->end(), [](const AM_MEDIA_TYPE& mt) { return mt.subtype == kH264; });
  if (h264 == mtypes->end()) return;
  const BYTE* extra = extension->extradata;
  const auto extraSize = static_cast<std::size_t>(extension->extradata_size);

  std::vector<BYTE> both = GrownBlock(*h264, extraSize);
  if (both.empty()) return;
  auto* mp2 = reinterpret_cast<MPEG2VIDEOINFO*>(both.data());
  // The old header length is the write offset, so it may grow only after this copy.
  std::memcpy(both.data() + kSeqHeaderOffset + mp2->cbSequenceHeader, extra, extraSize);
  mp2->cbSequenceHeader += static_cast<DWORD>(extraSize);
  if (const std::optional<ProfileLevel> subset = SubsetProfile(extra, extraSize)) {
    mp2->dwProfile = static_cast<DWORD>(subset->profile);
    mp2->dwLevel = static_cast<DWORD>(subset->level);
    base->profile = subset->profile;
    base->level = subset->level;
  }
  const AM_MEDIA_TYPE amvc = TypeWithBlock(*h264, both, MakeFourcc('A', 'M', 'V', 'C'));

  // The first block now holds the joined header, so this type starts from a fresh copy; the checks
  // in GrownBlock have already passed for it.
  std::vector<BYTE> mvc = GrownBlock(*h264, extraSize);
  auto* mvcInfo = reinterpret_cast<MPEG2VIDEOINFO*>(mvc.data());
  mvcInfo->cbSequenceHeader = 0;
  const bool haveMvcRecord = ParseMVCExtradata(extra, extraSize, mvcInfo) == S_OK;
  const AM_MEDIA_TYPE mvc1 = haveMvcRecord ? TypeWithBlock(*h264, mvc, MakeFourcc('M', 'V', 'C', '1')) : AM_MEDIA_TYPE{};
  // Both types are complete by now, because an insert invalidates the h264 iterator. MVC1 goes in
  // last and so ends up first.
  mtypes->insert(mtypes->begin(), amvc);
  if (haveMvcRecord) mtypes->insert(mtypes->begin(), mvc1);
}
