/*
 * Declares the calls by which a graph takes in filters, joins their pins and runs them; there is
 * no code here, just the contract. A filter enters through AddFilter, is told of its graph by
 * JoinFilterGraph and shows its pins through EnumPins. ConnectDirect starts a connection at the
 * output pin, whose Connect calls ReceiveConnection on the input pin. The two sides then settle an
 * allocator through IMemInputPin, and samples flow into Receive while IMediaFilter moves the
 * filter between stopped, paused and running. Quality messages travel the other way, from the
 * receiving side towards the source.
 */
#pragma once
// Filters and pins: the interfaces through which a graph and its filters connect and drive each other, with
// the records they exchange and the setup records a filter library registers. Pure abstract structs, methods
// in the platform's slot order, with the platform's IIDs: plug-ins built apart from this library call them
// through the vtable. `long` of the platform's declarations is LONG here (32-bit).
#include <cstdint>

#include "platform/com/Bstr.h"
#include "platform/com/Moniker.h"  // IPersist
#include "platform/com/Unknown.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/SampleInterfaces.h"

// Text pointers of the interfaces (UTF-16). Alias redeclarations of the same type are allowed, so other
// headers may state them too.
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LONG_PTR = std::intptr_t;
using LCID = DWORD;

// A plug-in asks for an interface by these 16 bytes, so a changed digit makes QueryInterface fail
// at run time with no compile error.
inline constexpr IID IID_IMediaFilter = MakeGuid("56A86899-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IBaseFilter = MakeGuid("56A86895-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IPin = MakeGuid("56A86891-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IEnumPins = MakeGuid("56A86892-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IEnumFilters = MakeGuid("56A86893-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IEnumMediaTypes = MakeGuid("89C31040-846B-11CE-97D3-00AA0055595A");
inline constexpr IID IID_IFilterGraph = MakeGuid("56A8689F-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMemInputPin = MakeGuid("56A8689D-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IQualityControl = MakeGuid("56A868A5-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IAMovieSetup = MakeGuid("A3D8CEC0-7E5A-11CF-BBC5-00805F6CEF20");
inline constexpr IID IID_IFileSourceFilter = MakeGuid("56A868A6-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IAMStreamSelect = MakeGuid("C1960960-17F5-11D1-ABE1-00A0C905F375");

// Both limits count WCHARs including the terminating zero, so a name holds at most 127 UTF-16
// units, and each array takes 256 bytes.
inline constexpr int MAX_PIN_NAME = 128;
inline constexpr int MAX_FILTER_NAME = 128;

// The fixed int base keeps each enum at 4 bytes, which the record sizes asserted below rely on.
enum FILTER_STATE : int { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : int { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// The records and interfaces name one another through pointers, so the names must exist before the
// first record uses them.
struct IBaseFilter;
struct IPin;
struct IEnumPins;
struct IEnumFilters;
struct IEnumMediaTypes;
struct IFilterGraph;

// pFilter and pGraph carry a reference the receiver releases.
struct PIN_INFO {
  IBaseFilter* pFilter;
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
};
// An 8-byte pointer, 4 bytes of direction and 128 * 2 = 256 bytes of name make 268; 4 bytes of
// tail padding bring it to 272, a multiple of the pointer's alignment. The check holds for 64-bit
// builds.
static_assert(sizeof(PIN_INFO) == 8 + 4 + 256 + 4);

struct FILTER_INFO {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;
};
// The name ends at byte 256, already a multiple of 8, so the pointer follows without padding and
// the record is 264 bytes.
static_assert(sizeof(FILTER_INFO) == 256 + 8);

// The trailing numbers are vtable slots counted from 0: IUnknown takes 0 to 2 and IPersist takes
// 3, so Stop is 4. Inserting or reordering a method here also shifts the slots of IBaseFilter,
// which continue at 10.
struct IMediaFilter : IPersist {
  virtual HRESULT Stop() = 0;                                                 // 4
  virtual HRESULT Pause() = 0;                                                // 5
  // tStart is the clock time at which stream time is zero. With tStart 50,000,000, a sample
  // stamped 10,000,000 is due when the clock reads 60,000,000.
  virtual HRESULT Run(REFERENCE_TIME tStart) = 0;                             // 6
  // Pausing and running may complete after their call has returned, so the caller waits here, up
  // to the timeout, for the state to settle.
  virtual HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;  // 7
  virtual HRESULT SetSyncSource(IReferenceClock* pClock) = 0;                 // 8
  virtual HRESULT GetSyncSource(IReferenceClock** pClock) = 0;                // 9
};

struct IBaseFilter : IMediaFilter {
  virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;                        // 10
  virtual HRESULT FindPin(LPCWSTR Id, IPin** ppPin) = 0;                   // 11
  virtual HRESULT QueryFilterInfo(FILTER_INFO* pInfo) = 0;                 // 12
  // A null pGraph tells the filter it has left the graph. By the platform's contract the filter
  // keeps pGraph without a reference, since the graph already holds the filter and a counted
  // pointer back would form a cycle.
  virtual HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;  // 13
  virtual HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) = 0;                // 14
};

struct IPin : IUnknown {
  // Called on the pin that starts the connection; pmt may be null or partly filled, which leaves
  // the choice of type to the pins.
  virtual HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;            // 3
  virtual HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;   // 4
  // Breaks this pin's side alone, so whoever takes a connection apart must call it on both pins.
  virtual HRESULT Disconnect() = 0;                                                    // 5
  virtual HRESULT ConnectedTo(IPin** pPin) = 0;                                        // 6
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;                         // 7
  virtual HRESULT QueryPinInfo(PIN_INFO* pInfo) = 0;                                   // 8
  virtual HRESULT QueryDirection(PIN_DIRECTION* pPinDir) = 0;                          // 9
  virtual HRESULT QueryId(LPWSTR* Id) = 0;                                             // 10
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;                           // 11
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;                        // 12
  // nPin goes in as the room in apPin and comes out as the number of pins.
  virtual HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) = 0;             // 13
  virtual HRESULT EndOfStream() = 0;                                                   // 14
  // Arrives while a Receive may be blocked on another thread, so an implementation must not wait
  // for that thread before making it let go.
  virtual HRESULT BeginFlush() = 0;                                                    // 15
  virtual HRESULT EndFlush() = 0;                                                      // 16
  virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) = 0;  // 17
};

struct IEnumPins : IUnknown {
  // Each pin returned carries a reference for the caller to release. Fewer pins than asked for is
  // S_FALSE, not a failure, so a loop must compare with S_OK instead of using SUCCEEDED.
  virtual HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;  // 3
  virtual HRESULT Skip(ULONG cPins) = 0;                                   // 4
  virtual HRESULT Reset() = 0;                                             // 5
  virtual HRESULT Clone(IEnumPins** ppEnum) = 0;                           // 6
};

// Each type handed out is a record of its own in task memory: the receiver frees it with DeleteMediaType.
struct IEnumMediaTypes : IUnknown {
  virtual HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) = 0;  // 3
  virtual HRESULT Skip(ULONG cMediaTypes) = 0;                                                  // 4
  virtual HRESULT Reset() = 0;                                                                  // 5
  virtual HRESULT Clone(IEnumMediaTypes** ppEnum) = 0;                                          // 6
};

struct IEnumFilters : IUnknown {
  virtual HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) = 0;  // 3
  virtual HRESULT Skip(ULONG cFilters) = 0;                                            // 4
  virtual HRESULT Reset() = 0;                                                         // 5
  virtual HRESULT Clone(IEnumFilters** ppEnum) = 0;                                    // 6
};

struct IFilterGraph : IUnknown {
  virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;                          // 3
  virtual HRESULT RemoveFilter(IBaseFilter* pFilter) = 0;                                      // 4
  virtual HRESULT EnumFilters(IEnumFilters** ppEnum) = 0;                                      // 5
  virtual HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;                 // 6
  virtual HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;    // 7
  virtual HRESULT Reconnect(IPin* ppin) = 0;                                                   // 8
  virtual HRESULT Disconnect(IPin* ppin) = 0;                                                  // 9
  virtual HRESULT SetDefaultSyncSource() = 0;                                                  // 10
};

struct IMemInputPin : IUnknown {
  virtual HRESULT GetAllocator(IMemAllocator** ppAllocator) = 0;                          // 3
  // Tells the input pin which allocator was chosen; it comes after GetAllocator and before the
  // first sample.
  virtual HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) = 0;         // 4
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) = 0;             // 5
  // The caller's reference covers the call; a receiver that keeps the sample longer takes its own.
  virtual HRESULT Receive(IMediaSample* pSample) = 0;                                     // 6
  virtual HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) = 0;  // 7
  virtual HRESULT ReceiveCanBlock() = 0;                                                  // 8
};

enum QualityMessageType : int { Famine = 0, Flood = 1 };

struct Quality {
  QualityMessageType Type;
  LONG Proportion;  // in thousandths: 1000 is on time
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
};
// Two 4-byte fields followed by two 8-byte times fill 24 bytes without padding. Notify takes the
// record by value, so its size is part of the call.
static_assert(sizeof(Quality) == 24);

struct IQualityControl : IUnknown {
  virtual HRESULT Notify(IBaseFilter* pSelf, Quality q) = 0;      // 3
  virtual HRESULT SetSink(IQualityControl* piqc) = 0;             // 4
};

struct IAMovieSetup : IUnknown {
  virtual HRESULT Register() = 0;    // 3
  virtual HRESULT Unregister() = 0;  // 4
};

struct IFileSourceFilter : IUnknown {
  virtual HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;     // 3
  // *ppszFileName is task memory; pmt (optional) receives a deep copy the caller frees.
  virtual HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;   // 4
};

// The INFO bits are what Info reports and the ENABLE bits are what Enable accepts. Their values
// coincide, so the compiler does not catch a mix-up.
inline constexpr DWORD AMSTREAMSELECTINFO_ENABLED = 0x1;
inline constexpr DWORD AMSTREAMSELECTINFO_EXCLUSIVE = 0x2;
inline constexpr DWORD AMSTREAMSELECTENABLE_ENABLE = 0x1;
inline constexpr DWORD AMSTREAMSELECTENABLE_ENABLEALL = 0x2;

struct IAMStreamSelect : IUnknown {
  virtual HRESULT Count(DWORD* pcStreams) = 0;  // 3
  // *ppmt is freed with DeleteMediaType, *ppszName with CoTaskMemFree; both objects carry a reference.
  virtual HRESULT Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup,
                       WCHAR** ppszName, IUnknown** ppObject, IUnknown** ppUnk) = 0;  // 4
  // Flags of 0 switch off the whole group of the stream, ENABLE leaves this stream alone in its
  // group, and ENABLEALL switches on the group.
  virtual HRESULT Enable(LONG lIndex, DWORD dwFlags) = 0;                              // 5
};

// Setup records a filter library describes its filters with; registration writes them under the filter's
// class and, through the filter mapper, under a category.
inline constexpr DWORD MERIT_PREFERRED = 0x800000;
// Higher merit is tried first when the graph searches for a filter; merits at or below
// MERIT_DO_NOT_USE are left out of automatic connection.
inline constexpr DWORD MERIT_NORMAL = 0x600000;
inline constexpr DWORD MERIT_UNLIKELY = 0x400000;
inline constexpr DWORD MERIT_DO_NOT_USE = 0x200000;
inline constexpr DWORD MERIT_SW_COMPRESSOR = 0x100000;
// 0x50 above the software value, so hardware compressors sort ahead of software ones while both
// stay below MERIT_DO_NOT_USE.
inline constexpr DWORD MERIT_HW_COMPRESSOR = 0x100050;

struct REGPINTYPES {
  const CLSID* clsMajorType;
  const CLSID* clsMinorType;
};

// Holds pointers, not copies: the names, class ids and the array of nMediaTypes entries must stay
// alive while the record is in use.
struct REGFILTERPINS {
  LPCWSTR strName;
  BOOL bRendered;
  BOOL bOutput;
  BOOL bZero;
  BOOL bMany;
  const CLSID* clsConnectsToFilter;
  LPCWSTR strConnectsToPin;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
};

using AMOVIESETUP_MEDIATYPE = REGPINTYPES;
using AMOVIESETUP_PIN = REGFILTERPINS;

// lpPin points to nPins records, so the count must change together with the array.
struct AMOVIESETUP_FILTER {
  const CLSID* clsID;
  LPCWSTR strName;
  DWORD dwMerit;
  UINT nPins;
  const AMOVIESETUP_PIN* lpPin;
};
