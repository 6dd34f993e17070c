#pragma once
// The outside video and audio decoders: their files, class ids and settings interfaces. The program loads
// each decoder by file name, asks its class factory for IID_IBaseFilter, adds it to the graph under the name
// below and then talks to its settings interface. The slot numbers of these interfaces are part of the
// contract with the decoder files, so every slot keeps its place even when the program never calls it.
// Every argument is a 32-bit integer.
#include "platform/com/Unknown.h"

inline constexpr char kOrnVideoDecoderFile[] = "OrnVideo.ax";
inline constexpr char kOrnAudioDecoderFile[] = "OrnAudio.ax";
inline constexpr char16_t kOrnVideoDecoderName[] = u"OrnVideoDecoder";
inline constexpr char16_t kOrnAudioDecoderName[] = u"OrnAudioDecoder";

inline constexpr CLSID CLSID_OrnVideoDecoder = MakeGuid("9A1C746A-6490-471E-A550-8A2E16D69672");
inline constexpr CLSID CLSID_OrnAudioDecoder = MakeGuid("19F6B728-7804-4809-B3A7-A28FF8A3038E");
inline constexpr IID IID_IOrnVideoSettings = MakeGuid("55053415-D376-4496-A91B-8A1A0CDA16F5");
inline constexpr IID IID_IOrnAudioSettings = MakeGuid("939904F1-6622-4730-8069-EB319563CBC2");

// Video decoder settings. Input formats (slot 11) and output formats (slot 23) are numbered families the
// decoder may take or give; the program switches on the ones its graphs need before connecting.
struct IOrnVideoSettings : public IUnknown {
  virtual HRESULT Reserved03() = 0;                                // slot 3
  virtual HRESULT Reserved04() = 0;                                // slot 4
  virtual HRESULT Reserved05() = 0;                                // slot 5
  virtual HRESULT Reserved06() = 0;                                // slot 6
  virtual HRESULT Reserved07() = 0;                                // slot 7
  virtual HRESULT Reserved08() = 0;                                // slot 8
  virtual HRESULT Reserved09() = 0;                                // slot 9
  virtual HRESULT Reserved10() = 0;                                // slot 10
  virtual HRESULT SetInputFormat(int format, BOOL enabled) = 0;    // slot 11
  virtual HRESULT Reserved12() = 0;                                // slot 12
  virtual HRESULT Reserved13() = 0;                                // slot 13
  virtual HRESULT Reserved14() = 0;                                // slot 14
  virtual HRESULT Reserved15() = 0;                                // slot 15
  virtual HRESULT Reserved16() = 0;                                // slot 16
  virtual HRESULT Reserved17() = 0;                                // slot 17
  virtual HRESULT Reserved18() = 0;                                // slot 18
  virtual HRESULT Reserved19() = 0;                                // slot 19
  virtual HRESULT Reserved20() = 0;                                // slot 20
  virtual HRESULT SetAcceleration(int mode) = 0;                   // slot 21
  virtual HRESULT Reserved22() = 0;                                // slot 22
  virtual HRESULT SetOutputFormat(int format, BOOL enabled) = 0;   // slot 23
  virtual HRESULT Reserved24() = 0;                                // slot 24
  virtual HRESULT Reserved25() = 0;                                // slot 25
  virtual HRESULT Reserved26() = 0;                                // slot 26
  virtual HRESULT Reserved27() = 0;                                // slot 27
  virtual HRESULT Reserved28() = 0;                                // slot 28
  virtual HRESULT Reserved29() = 0;                                // slot 29
  virtual HRESULT Reserved30() = 0;                                // slot 30
  virtual HRESULT Reserved31() = 0;                                // slot 31
  virtual HRESULT Reserved32() = 0;                                // slot 32
  virtual HRESULT Reserved33() = 0;                                // slot 33
  virtual HRESULT Reserved34() = 0;                                // slot 34
  virtual HRESULT Reserved35() = 0;                                // slot 35
  virtual HRESULT Reserved36() = 0;                                // slot 36
  virtual HRESULT Reserved37() = 0;                                // slot 37
  virtual HRESULT Reserved38() = 0;                                // slot 38
  virtual HRESULT Reserved39() = 0;                                // slot 39
  virtual HRESULT Reserved40() = 0;                                // slot 40
  virtual HRESULT Reserved41() = 0;                                // slot 41
  virtual HRESULT Reserved42() = 0;                                // slot 42
  virtual HRESULT SetOutputOption(int option) = 0;                 // slot 43
};

// Audio decoder settings. GetInputFormat answers TRUE (non-zero) when that input format is switched on and
// FALSE (0) when it is off; the program switches on every format it finds off.
struct IOrnAudioSettings : public IUnknown {
  virtual HRESULT Reserved03() = 0;                                  // slot 3
  virtual HRESULT Reserved04() = 0;                                  // slot 4
  virtual HRESULT Reserved05() = 0;                                  // slot 5
  virtual BOOL GetInputFormat(int format) = 0;                       // slot 6
  virtual HRESULT SetInputFormat(int format, BOOL enabled) = 0;      // slot 7
  virtual HRESULT Reserved08() = 0;                                  // slot 8
  virtual HRESULT SetBitstreamConfig(int codec, BOOL enabled) = 0;   // slot 9
};
