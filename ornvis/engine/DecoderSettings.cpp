/*
 * Switches on formats and options through the decoders' settings interfaces. The video side picks
 * its calls by caller: clips enable input formats 11 and 12, the compressed webcam path 0 to 17,
 * and both then run the same shared routine. The audio side checks each format before switching it
 * on.
 */
#include "ornvis/engine/DecoderSettings.h"

namespace {

// The calls every clip path makes, and the webcam path after its own input formats.
void ApplyClipVideoSettings(IOrnVideoSettings* pSettings) {
  pSettings->SetAcceleration(3);
  // Output format 2 is not in the list, so it keeps whatever state it had.
  for (int format : {0, 1, 3, 4, 5, 6, 7}) pSettings->SetOutputFormat(format, TRUE);
  pSettings->SetOutputOption(7);
}

void ApplyWebcamInputFormats(IOrnVideoSettings* pSettings) {
  // 11 and 12 come last: the two formats the clip paths also switch on.
  for (int format = 0; format <= 10; ++format) pSettings->SetInputFormat(format, TRUE);
  for (int format = 13; format <= 17; ++format) pSettings->SetInputFormat(format, TRUE);
  pSettings->SetInputFormat(11, TRUE);
  pSettings->SetInputFormat(12, TRUE);
}

}  // namespace

void ApplyVideoDecoderSettings(IOrnVideoSettings* pSettings, VideoDecoderCaller caller) {
  if (pSettings == nullptr) return;
  switch (caller) {
    case VideoDecoderCaller::ClipGraph:
    case VideoDecoderCaller::PiPClip:
      pSettings->SetInputFormat(11, TRUE);
      pSettings->SetInputFormat(12, TRUE);
      ApplyClipVideoSettings(pSettings);
      break;
    case VideoDecoderCaller::WebcamCompressed:
      ApplyWebcamInputFormats(pSettings);
      ApplyClipVideoSettings(pSettings);
      break;
    case VideoDecoderCaller::ClipPreview:
      break;
  }
}

HRESULT ApplyAudioDecoderSettings(IOrnAudioSettings* pSettings) {
  if (pSettings == nullptr) return E_POINTER;
  for (int format = 0; format <= 26; ++format) {
    // A format that already reads nonzero is not written again. Failures here are dropped, so past
    // the null check only the bitstream call decides the result.
    if (pSettings->GetInputFormat(format) == 0) pSettings->SetInputFormat(format, TRUE);
  }
  return pSettings->SetBitstreamConfig(3, FALSE);
}
