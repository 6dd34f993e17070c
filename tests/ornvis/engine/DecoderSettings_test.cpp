/*
 * Checks the exact calls the decoder settings code makes by passing in spies that write down a
 * slot number and arguments for each settings call. The expected lists are compared as whole
 * vectors, so an extra, missing or reordered call fails. A separate test ties the spies' slot
 * numbers to the real interface layout, without which the lists would say little about the vtable
 * entry reached.
 */
#include "ornvis/engine/DecoderSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One recorded settings call: the slot it reached and its arguments (-1 for an argument the slot lacks).
struct Call {
  int slot;
  int a;
  int b;
  bool operator==(const Call&) const = default;
};

// gtest finds this operator and uses it to print the two call lists when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << "slot " << c.slot << " (" << c.a << ", " << c.b << ")";
}

// The vtable slot a virtual method occupies (Itanium C++ ABI: a pointer to a virtual member holds 1 plus
// the slot's byte offset). This ties the spies' slot numbers to the interface declarations the decoder
// files are built against.
template <class Method>
int SlotOf(Method method) {
  std::ptrdiff_t raw = 0;
  // Copies just the first word of the member pointer, which holds the slot. With 8-byte pointers
  // slot 11 is stored as 1 + 11 * 8 = 89, and (89 - 1) / 8 gives 11 again.
  std::memcpy(&raw, &method, sizeof raw);
  return static_cast<int>((raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

// Adding or removing a virtual method in the interfaces shifts the slots after it, which shows up
// here.
TEST(DecoderSettingsSlots, CalledMethodsSitAtTheirContractSlots) {
  EXPECT_EQ(SlotOf(&IOrnVideoSettings::SetInputFormat), 11);
  EXPECT_EQ(SlotOf(&IOrnVideoSettings::SetAcceleration), 21);
  EXPECT_EQ(SlotOf(&IOrnVideoSettings::SetOutputFormat), 23);
  EXPECT_EQ(SlotOf(&IOrnVideoSettings::SetOutputOption), 43);
  EXPECT_EQ(SlotOf(&IOrnAudioSettings::GetInputFormat), 6);
  EXPECT_EQ(SlotOf(&IOrnAudioSettings::SetInputFormat), 7);
  EXPECT_EQ(SlotOf(&IOrnAudioSettings::SetBitstreamConfig), 9);
}

class CSpyVideoSettings : public IOrnVideoSettings {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
// Pasting 1 in front of the number makes 03 into 103, and 103 - 100 is 3. Used directly, 08 and 09
// would be invalid octal literals.
#define ORN_SPY_UNUSED(n) \
  HRESULT Reserved##n() override { return Record(1##n - 100, -1, -1); }
  // Slots 11, 21, 23 and 43 are left out because their methods are named below. A call to one of
  // the others is recorded and upsets the comparison.
  ORN_SPY_UNUSED(03) ORN_SPY_UNUSED(04) ORN_SPY_UNUSED(05) ORN_SPY_UNUSED(06) ORN_SPY_UNUSED(07)
  ORN_SPY_UNUSED(08) ORN_SPY_UNUSED(09) ORN_SPY_UNUSED(10) ORN_SPY_UNUSED(12) ORN_SPY_UNUSED(13)
  ORN_SPY_UNUSED(14) ORN_SPY_UNUSED(15) ORN_SPY_UNUSED(16) ORN_SPY_UNUSED(17) ORN_SPY_UNUSED(18)
  ORN_SPY_UNUSED(19) ORN_SPY_UNUSED(20) ORN_SPY_UNUSED(22) ORN_SPY_UNUSED(24) ORN_SPY_UNUSED(25)
  ORN_SPY_UNUSED(26) ORN_SPY_UNUSED(27) ORN_SPY_UNUSED(28) ORN_SPY_UNUSED(29) ORN_SPY_UNUSED(30)
  ORN_SPY_UNUSED(31) ORN_SPY_UNUSED(32) ORN_SPY_UNUSED(33) ORN_SPY_UNUSED(34) ORN_SPY_UNUSED(35)
  ORN_SPY_UNUSED(36) ORN_SPY_UNUSED(37) ORN_SPY_UNUSED(38) ORN_SPY_UNUSED(39) ORN_SPY_UNUSED(40)
  ORN_SPY_UNUSED(41) ORN_SPY_UNUSED(42)
#undef ORN_SPY_UNUSED
  HRESULT SetInputFormat(int format, BOOL enabled) override { return Record(11, format, enabled); }
  HRESULT SetAcceleration(int mode) override { return Record(21, mode, -1); }
  HRESULT SetOutputFormat(int format, BOOL enabled) override { return Record(23, format, enabled); }
  HRESULT SetOutputOption(int option) override { return Record(43, option, -1); }

  std::vector<Call> calls;

 private:
  HRESULT Record(int slot, int a, int b) {
    calls.push_back({slot, a, b});
    // A failing answer must not stop the sequence: the callers ignore these results.
    return E_FAIL;
  }
};

// The answers of slot 6 are programmable: formats listed in `on` are already switched on.
class CSpyAudioSettings : public IOrnAudioSettings {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Reserved03() override { return Record(3, -1, -1); }
  HRESULT Reserved04() override { return Record(4, -1, -1); }
  HRESULT Reserved05() override { return Record(5, -1, -1); }
  // The question is recorded too, so the test sees asking and switching interleaved.
  // SetInputFormat does not add to `on`, so the answers stay as programmed.
  BOOL GetInputFormat(int format) override {
    Record(6, format, -1);
    for (int f : on) {
      if (f == format) return TRUE;
    }
    return FALSE;
  }
  HRESULT SetInputFormat(int format, BOOL enabled) override { return Record(7, format, enabled); }
  HRESULT Reserved08() override { return Record(8, -1, -1); }
  HRESULT SetBitstreamConfig(int codec, BOOL enabled) override {
    Record(9, codec, enabled);
    return bitstreamResult;
  }

  std::vector<int> on;
  HRESULT bitstreamResult = S_OK;
  std::vector<Call> calls;

 private:
  HRESULT Record(int slot, int a, int b) {
    calls.push_back({slot, a, b});
    return S_OK;
  }
};

// Nine calls: slot 21 with 3, slot 23 for seven formats with 2 left out, then slot 43 with 7.
std::vector<Call> ClipTail() {
  std::vector<Call> tail{{21, 3, -1}};
  for (int i : {0, 1, 3, 4, 5, 6, 7}) tail.push_back({23, i, TRUE});
  tail.push_back({43, 7, -1});
  return tail;
}

std::vector<Call> Concat(std::vector<Call> head, const std::vector<Call>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Formats 11 and 12 come after 17, not in numeric order. The head has 11 + 5 + 2 = 18 calls and
// the tail nine, 27 in all.
std::vector<Call> WebcamExpected() {
  std::vector<Call> head;
  for (int i = 0; i <= 10; ++i) head.push_back({11, i, TRUE});
  for (int i = 13; i <= 17; ++i) head.push_back({11, i, TRUE});
  head.push_back({11, 11, TRUE});
  head.push_back({11, 12, TRUE});
  return Concat(head, ClipTail());
}

TEST(DecoderSettingsVideo, EachCallerMakesItsExactSequence) {
  const std::vector<Call> clip = Concat({{11, 11, TRUE}, {11, 12, TRUE}}, ClipTail());
  const struct {
    const char* name;
    VideoDecoderCaller caller;
    std::vector<Call> expected;
  } cases[] = {
      {"clip graph", VideoDecoderCaller::ClipGraph, clip},
      {"picture-in-picture clip", VideoDecoderCaller::PiPClip, clip},
      {"webcam compressed path", VideoDecoderCaller::WebcamCompressed, WebcamExpected()},
      {"clip preview", VideoDecoderCaller::ClipPreview, {}},
  };
  for (const auto& c : cases) {
    CSpyVideoSettings spy;
    ApplyVideoDecoderSettings(&spy, c.caller);
    EXPECT_EQ(spy.calls, c.expected) << c.name;
  }
}

// With everything off there are 27 questions, 27 switches and the bitstream call, 55 in all; with
// 0, 5 and 26 already on, three switches drop out and 52 remain. Each switch directly follows its
// question.
TEST(DecoderSettingsAudio, FormatsFoundOffAreSwitchedOnThenTheBitstreamIsSet) {
  const struct {
    const char* name;
    std::vector<int> alreadyOn;
  } cases[] = {
      {"fresh decoder, everything off", {}},
      {"some formats on", {0, 5, 26}},
  };
  for (const auto& c : cases) {
    CSpyAudioSettings spy;
    spy.on = c.alreadyOn;
    EXPECT_EQ(ApplyAudioDecoderSettings(&spy), S_OK) << c.name;
    std::vector<Call> expected;
    for (int i = 0; i <= 26; ++i) {
      expected.push_back({6, i, -1});
      bool isOn = false;
      for (int f : c.alreadyOn) isOn = isOn || f == i;
      if (!isOn) expected.push_back({7, i, TRUE});
    }
    expected.push_back({9, 3, FALSE});
    EXPECT_EQ(spy.calls, expected) << c.name;
  }
}

TEST(DecoderSettingsAudio, BitstreamFailureReachesTheCallerForItsLog) {
  CSpyAudioSettings spy;
  spy.bitstreamResult = E_NOTIMPL;
  EXPECT_EQ(ApplyAudioDecoderSettings(&spy), E_NOTIMPL);
  // back() on an empty vector is undefined, so the test must stop here if nothing was recorded.
  ASSERT_FALSE(spy.calls.empty());
  EXPECT_EQ(spy.calls.back(), (Call{9, 3, FALSE}));
}

}  // namespace
