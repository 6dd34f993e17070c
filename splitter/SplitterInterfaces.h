#pragma once
// The splitter filters' own COM interfaces and class ids: what its samples, allocator, pins and filter answer
// besides the platform's interfaces, and what it asks of an upstream reader and of its site.
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/FilterInterfaces.h"
#include "splitter/Packet.h"

inline constexpr CLSID CLSID_OrnSplitter = MakeGuid("E3EE5D96-630E-4642-9539-A3B38DC47E82");
inline constexpr CLSID CLSID_OrnSplitterSource = MakeGuid("266D5D91-12EF-4FB2-9E0A-CCA1127E29C2");
// The class reported while an output pin connects to the one downstream filter that checks its source's class.
inline constexpr CLSID CLSID_SplitterDisguise = MakeGuid("187463A0-5BB7-11D3-ACBE-0080C75E246E");
inline constexpr CLSID CLSID_DisguiseRequester = MakeGuid("94297043-BD82-4DFD-B0DE-8177739C6D20");
// The platform's asynchronous file and URL readers.
inline constexpr CLSID CLSID_AsyncFileReader = MakeGuid("E436EBB5-524F-11CE-9F53-0020AF0BA770");
inline constexpr CLSID CLSID_AsyncUrlReader = MakeGuid("E436EBB6-524F-11CE-9F53-0020AF0BA770");
// A subtitle renderer downstream that keeps its last picture until it is told to clear it.
inline constexpr CLSID CLSID_SubtitleClearRenderer = MakeGuid("48025243-2D39-11CE-875D-00608CB78066");

inline constexpr IID IID_IOrnMediaSample = MakeGuid("C428970E-ADDC-48B3-B50C-3EF7A7CEA370");
inline constexpr IID IID_IOrnDynamicAllocator = MakeGuid("F25DBE2D-9304-4068-AE6C-13DBB72B9CAE");
inline constexpr IID IID_IOrnPinInfo = MakeGuid("2AF4A677-D793-4698-AEA5-DB4C86B51FDA");
inline constexpr IID IID_IBitRateInfo = MakeGuid("3DA8609A-A5D9-4583-BC2D-67C0D9747F07");
inline constexpr IID IID_IBufferInfo = MakeGuid("357EED74-3FDE-47A4-8F3E-26BF202EA0DA");
inline constexpr IID IID_IStreamSourceControl = MakeGuid("73D42F8C-F5D5-48D4-8EC6-89C354C5F174");
inline constexpr IID IID_IStreamSwitchSite = MakeGuid("B7126309-4C2E-4523-AFC4-FF72F5CDE463");

// A sample that shows a demuxed packet's payload; it owns the packet from SetPacket to its last release.
struct IOrnMediaSample : IUnknown {
  virtual HRESULT SetPacket(Packet* pPacket) = 0;  // 3
};

struct IOrnDynamicAllocator : IUnknown {
  virtual BOOL IsDynamicAllocator() = 0;  // 3
};

struct IOrnPinInfo : IUnknown {
  virtual DWORD GetStreamFlags() = 0;     // 3
  virtual int GetPixelFormat() = 0;       // 4
  virtual int GetInterfaceLevel() = 0;    // 5
  virtual int GetHasBFrames() = 0;        // 6
};

struct IBitRateInfo : IUnknown {
  virtual DWORD GetCurrentBitRate() = 0;  // 3
  virtual DWORD GetAverageBitRate() = 0;  // 4
};

struct IBufferInfo : IUnknown {
  virtual int GetPinCount() = 0;                                     // 3
  virtual HRESULT GetQueueFill(int index, int* packets, int* bytes) = 0;  // 4
  virtual int GetPriorityClass() = 0;                                // 5
};

// Offered by some upstream readers: they seek the source themselves (a network stream by time).
struct IStreamSourceControl : IUnknown {
  virtual HRESULT GetSourceDuration(REFERENCE_TIME* pDuration) = 0;  // 3
  virtual HRESULT SeekSource(REFERENCE_TIME rtPosition) = 0;          // 4
};

// Asked from the filter's site when a connected pin switches streams.
struct IStreamSwitchSite : IUnknown {
  virtual HRESULT SwitchPin(IFilterGraph* pGraph, IPin* pOutputPin) = 0;  // 3
};
