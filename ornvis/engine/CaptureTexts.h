#pragma once
// The fixed message texts of the capture classes. Every class says the same things with its own class name
// and builder name in them ("CWebcamCapture::BuildWebcamVideoGraph() - ..."); a few classes word a message
// their own way and override it.
#include <map>
#include <string>

enum class CaptureText {
  GraphCreate,
  GraphNull,
  BuilderCreate,
  RotTable,
  RotMoniker,
  RotRegister,
  DevEnumCreate,
  CategoryEnum,
  LoadLibrary,
  GetProcAddress,
  ClassNotAvailable,
  NoFactory,
  CreateInstance,
  MediaControl,
  DeviceBusy,
  Run,
  Play,
  Pause,
  RemoveFilter,
  StreamConfig,
  CapabilityRead,
  ResolutionGetFormat,
  ResolutionSetFormat,
  RateNone,
  RateFindInterface,
  RateGetFormat,
  RateUnknownFormat,
  RateRunning,
  RateSetFormat,
  ConverterCreate,
  ConverterAdd,
  ConverterPins,
  ConverterConnect,
  RendererCreate,
  RendererAdd,
  RendererConfig,
  RenderingMode,
  WindowlessControl,
  ClippingWindow,
  RendererConnect,
  VideoPosition,
  PositionNoRenderer,
  PositionRefused,
  Repaint,
  AdNotReady,
  AdSize,
  AdBitmap,
  AdMixer,
  AdSet,
  RemoveAdNotReady,
  RemoveAdMixer,
  RemoveAdSet,
};

class CCaptureTexts {
 public:
  // className "CWebcamCapture", builderName "BuildWebcamVideoGraph", graphKind "Video" or "Audio".
  CCaptureTexts(std::string className, std::string builderName, std::string graphKind = "Video");

  // The text with the class, builder and graph kind filled in (its printf conversions are left for the
  // caller's arguments).
  std::string Get(CaptureText id) const;
  // A class's own wording; "{C}", "{B}" and "{K}" stand for class, builder and graph kind.
  void Override(CaptureText id, std::string pattern);
  // A pattern of the class's own (a message only it gives) with class, builder and graph kind filled in.
  std::string Expand(std::string pattern) const;

  const std::string& ClassName() const { return m_className; }

 private:
  std::string m_className;
  std::string m_builderName;
  std::string m_graphKind;
  std::map<CaptureText, std::string> m_overrides;
};
