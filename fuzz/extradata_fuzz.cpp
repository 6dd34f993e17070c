// The parsers of codec private data from files: MPEG sequence headers, H.264 configuration records and
// start-code runs, MVC and HEVC records, Xiph lacing, and the decoder's configuration record made from the
// parameter sets of a media type.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "outside/decoders/AvcDecoderConfig.h"
#include "platform/dshow/core/FormatRecords.h"
#include "splitter/AvcExtradata.h"
#include "splitter/ExtradataParser.h"
#include "splitter/XiphLacing.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzQuietMediaLibraries();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool annexB = in.ConsumeBool();
  const int nalLengthSize = in.PickValueInArray({0, 1, 2, 3, 4});
  // The bytes on the heap at their exact size, so a read one past them shows.
  const std::vector<BYTE> extra = in.ConsumeRemainingBytes<BYTE>();
  const std::size_t n = extra.size();

  {
    std::vector<BYTE> out(n);
    CExtradataParser parser(extra.data(), n);
    parser.ParseMPEGSequenceHeader(out.data(), out.size());
  }
  {
    // The sequence header goes into the block from dwSequenceHeader on, with room for the whole input.
    std::vector<BYTE> block(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + std::max<std::size_t>(n, 4));
    auto* mp2 = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
    ConvertAVCExtradata(extra.data(), n, mp2, annexB);
    ParseMVCExtradata(extra.data(), n, mp2);
  }
  IsAnnexBExtradata(extra.data(), n);
  HevcNalLengthSize(extra.data(), n);
  std::vector<XiphPacket> packets;
  SplitXiphLacing(extra.data(), n, &packets);
  MakeAvcDecoderConfig(extra.data(), n, nalLengthSize);
  return 0;
}
