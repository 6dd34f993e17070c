// The PulseAudio renderer's media types, without a server: it takes the PCM types PulseAudio can play and
// refuses the rest at connection time.
#include "platform/devices/PulseAudioRenderer.h"

#include <gtest/gtest.h>

#include "platform/devices/PulseWaveFormat.h"
#include "platform/dshow/core/MediaGuids.h"
#include "tests/platform/dshow/kit/GraphTestKit.h"

namespace {
// QueryAccept is called on an unconnected pin outside a graph, so the table tests the type check
// alone. A refusal is S_FALSE, which is a success code, so the rows compare exact values;
// SUCCEEDED would pass for both answers.
TEST(PulseRendererTypes, TakesPcmThatCanBePlayedAndNothingElse) {
  CGraphRef<IBaseFilter> renderer;
  ASSERT_EQ(CPulseAudioRenderer::Create("ornvis_sink", IID_IBaseFilter, renderer.put_void()), S_OK);
  auto pin = FirstPin(renderer.get(), PINDIR_INPUT);
  auto floating = PcmMediaType(44100, 2, 32);
  floating.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT);
  // The major type and subtype stay PCM and only the format block is dropped, so this row covers a
  // type with no layout to check.
  auto noFormat = PcmMediaType(44100, 2, 16);
  noFormat.ResetFormatBuffer();
  struct Case {
    const char* what;
    CMediaType type;
    HRESULT accepted;
  } cases[] = {
      {"16-bit stereo 44100", PcmMediaType(44100, 2, 16), S_OK},
      {"8-bit mono 8000", PcmMediaType(8000, 1, 8), S_OK},
      {"24-bit 5.1 48000", PcmMediaType(48000, 6, 24), S_OK},
      {"12-bit", PcmMediaType(44100, 2, 12), S_FALSE},
      {"no channels", PcmMediaType(44100, 0, 16), S_FALSE},
      {"float subtype", floating, S_FALSE},
      {"no format block", noFormat, S_FALSE},
  };
  for (Case& c : cases) EXPECT_EQ(pin->QueryAccept(&c.type), c.accepted) << c.what;
}
}  // namespace
