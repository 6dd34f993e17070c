#pragma once
// Marks the splitter keeps per stream beside the library's disposition. The library's bits 0x10000 and
// 0x20000 mean captions and audio description in stock builds, so the splitter never reuses them.
struct AVCodecParameters;

struct StreamMarks {
  bool core = false;       // the core sub-stream of a TrueHD stream in MPEG-TS ("sub")
  bool secondary = false;  // Blu-ray secondary audio ("secondary")
  // The extension view's parameters when the stream is the base view of a stereoscopic (MVC) pair.
  const AVCodecParameters* mvcExtension = nullptr;
};
