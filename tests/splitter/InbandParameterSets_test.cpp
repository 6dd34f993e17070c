#include "splitter/InbandParameterSets.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kStart4 = {0, 0, 0, 1}, kStart3 = {0, 0, 1};
const Bytes kSpsSmall = {0x67, 0x42, 0xC0, 0x0A, 0xDA, 0x02};  // stands for a 64x64 sequence
const Bytes kSpsLarge = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x04};  // and another picture size
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kAud = {0x09, 0xF0}, kSei = {0x06, 0x05, 0x01, 0x80}, kIdr = {0x65, 0x88, 0x84, 0x00, 0x00, 0x03};

// A key frame as an encoder writes it in a transport stream: delimiter, parameter sets, SEI, picture.
Bytes KeyFrame(const Bytes& sps) {
  return Cat({kStart4, kAud, kStart4, sps, kStart4, kPps, kStart3, kSei, kStart3, kIdr});
}

TEST(InbandParameterSets, OnlyADifferentSequenceSetIsAChange) {
  CInbandParameterSets watch;
  const Bytes opened = Cat({kStart4, kSpsSmall, kStart4, kPps});
  watch.Reset(opened.data(), opened.size());
  Bytes sets;
  const struct {
    const char* what;
    Bytes unit;
    bool changed;
  } steps[] = {
      {"the sets the stream was opened with, repeated", KeyFrame(kSpsSmall), false},
      {"a picture without parameter sets", Cat({kStart4, kAud, kStart3, kIdr}), false},
      {"a new sequence set", KeyFrame(kSpsLarge), true},
      {"the new one repeated", KeyFrame(kSpsLarge), false},
      // A sequence set that only appears inside the picture's data is no parameter set.
      {"bytes of a set after the picture", Cat({kStart3, kIdr, kStart3, kSpsSmall}), false},
      {"the first one again", KeyFrame(kSpsSmall), true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    sets.clear();
    EXPECT_EQ(watch.Changed(s.unit.data(), s.unit.size(), &sets), s.changed);
  }
  // What a change hands on is the stream's private data now: both sets in start-code form.
  EXPECT_EQ(sets, Cat({kStart4, kSpsSmall, kStart4, kPps}));
}

}  // namespace
