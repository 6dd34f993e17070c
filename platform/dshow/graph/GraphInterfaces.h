/*
 * Declares the binary contract between the graph and its clients: identifiers, constants and
 * abstract interfaces, with no behaviour of its own. A client obtains an interface by its IID and
 * calls through the vtable, so the order of the virtual methods and their parameter types must
 * stay as they are. The number after each method is its slot, counted from 0 across the inherited
 * ones. IUnknown fills slots 0 to 2 and IDispatch 3 to 6, so an IUnknown child starts at 3 and an
 * IDispatch child at 7.
 */
#pragma once
// The filter graph as its clients see it: state control, events, seeking, graph building, the capture graph
// builder, stream configuration of a capture pin, and the sample grabber with its callback. Pure abstract
// structs in the platform's slot order with the platform's IIDs; the class ids of the graph classes and system
// filters; the pin categories and event codes. `long` of the platform's declarations is LONG here (32-bit).
// Time formats (TIME_FORMAT_MEDIA_TIME...) are in MediaGuids.h, VIDEO_STREAM_CONFIG_CAPS in FormatRecords.h.
#include "platform/com/Dispatch.h"
#include "platform/com/Moniker.h"
#include "platform/dshow/core/FilterInterfaces.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"

// These values are compared whole in QueryInterface. One altered digit would still compile, but a
// client built with the platform's value would no longer get the interface.
inline constexpr IID IID_IMediaEventSink = MakeGuid("56A868A2-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMediaControl = MakeGuid("56A868B1-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMediaEvent = MakeGuid("56A868B6-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMediaEventEx = MakeGuid("56A868C0-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMediaSeeking = MakeGuid("36B73880-C2C8-11CF-8B46-00805F6CEF60");
inline constexpr IID IID_IGraphBuilder = MakeGuid("56A868A9-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IFilterGraph2 = MakeGuid("36B73882-C2C8-11CF-8B46-00805F6CEF60");
inline constexpr IID IID_ICaptureGraphBuilder2 = MakeGuid("93E5A4E0-2D50-11D2-ABFA-00A0C9C6E38D");
inline constexpr IID IID_IAMStreamConfig = MakeGuid("C6E13340-30AC-11D0-A18C-00A0C9118956");
inline constexpr IID IID_ISampleGrabber = MakeGuid("6B652FFF-11FE-4FCE-92AD-0266B5D7C78F");
inline constexpr IID IID_ISampleGrabberCB = MakeGuid("0579154A-2B53-4994-B0D0-E773148EFF85");

// Class ids name what to create, while the IIDs above name what to ask of the created object; the
// two are not interchangeable.
inline constexpr CLSID CLSID_FilterGraph = MakeGuid("E436EBB3-524F-11CE-9F53-0020AF0BA770");
inline constexpr CLSID CLSID_CaptureGraphBuilder2 = MakeGuid("BF87B6E1-8C27-11D0-B3F0-00AA003761C5");
inline constexpr CLSID CLSID_FilterMapper2 = MakeGuid("CDA42200-BD88-11D0-BD4E-00A0C911CE86");
inline constexpr CLSID CLSID_SampleGrabber = MakeGuid("C1F400A0-3F08-11D3-9F0B-006008039E37");
inline constexpr CLSID CLSID_NullRenderer = MakeGuid("C1F400A4-3F08-11D3-9F0B-006008039E37");

// Pin categories (what a capture pin reports through its property set) and FindInterface's direction limits.
inline constexpr GUID PIN_CATEGORY_CAPTURE = MakeGuid("FB6C4281-0353-11D1-905F-0000C0CC16BA");
inline constexpr GUID PIN_CATEGORY_PREVIEW = MakeGuid("FB6C4282-0353-11D1-905F-0000C0CC16BA");
// These two go where a pin category would go in FindInterface, and limit the search to one side of
// the filter instead of selecting a pin.
inline constexpr GUID LOOK_UPSTREAM_ONLY = MakeGuid("AC798BE0-98E3-11D1-B3F1-00AA003761C5");
inline constexpr GUID LOOK_DOWNSTREAM_ONLY = MakeGuid("AC798BE1-98E3-11D1-B3F1-00AA003761C5");

// Event codes a graph queues (IMediaEvent::GetEvent).
inline constexpr LONG EC_COMPLETE = 0x01;
// EC_COMPLETE, EC_USERABORT and EC_ERRORABORT are the codes CGraphEvents stores as the completion
// code. It uses 0 for "not finished yet", so none of them may be 0.
inline constexpr LONG EC_USERABORT = 0x02;
inline constexpr LONG EC_ERRORABORT = 0x03;
inline constexpr LONG EC_TIME = 0x04;
inline constexpr LONG EC_REPAINT = 0x05;
// CGraphEvents::Notify only queues the codes from EC_TIME on. An application blocked in
// WaitForCompletion does not wake for a stream error and has to read it with GetEvent.
inline constexpr LONG EC_STREAM_ERROR_STOPPED = 0x06;
inline constexpr LONG EC_STREAM_ERROR_STILLPLAYING = 0x07;
inline constexpr LONG EC_ERROR_STILLPLAYING = 0x08;
inline constexpr LONG EC_PALETTE_CHANGED = 0x09;
inline constexpr LONG EC_VIDEO_SIZE_CHANGED = 0x0A;
inline constexpr LONG EC_QUALITY_CHANGE = 0x0B;
inline constexpr LONG EC_SHUTTING_DOWN = 0x0C;
inline constexpr LONG EC_CLOCK_CHANGED = 0x0D;
inline constexpr LONG EC_PAUSED = 0x0E;
inline constexpr LONG EC_STARVATION = 0x17;
inline constexpr LONG EC_LENGTH_CHANGED = 0x1E;
inline constexpr LONG EC_DEVICE_LOST = 0x1F;
inline constexpr LONG EC_GRAPH_CHANGED = 0x50;
inline constexpr LONG EC_CLOCK_UNSET = 0x51;

// Automation handles: a window and an event handle in a pointer-sized integer.
using OAFilterState = LONG;  // a FILTER_STATE value
using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;
using DWORDLONG = ULONGLONG;

// Only pointers to these types appear below, so forward declarations are enough here.
struct IMediaSample;
struct IFileSinkFilter;
struct IAMCopyCaptureFileProgress;

// What a filter reports events through; the graph hands it to filters that join it.
struct IMediaEventSink : IUnknown {
  virtual HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;  // 3
};

// Run, Pause and Stop may return before every filter has finished the change, so a caller that
// depends on the new state confirms it with GetState.
struct IMediaControl : IDispatch {
  virtual HRESULT Run() = 0;                                                      // 7
  virtual HRESULT Pause() = 0;                                                    // 8
  virtual HRESULT Stop() = 0;                                                     // 9
  // Waits up to msTimeout milliseconds for a pending state change. A success code other than S_OK
  // can mean the change is still under way, so testing with SUCCEEDED alone is not enough to know
  // the state was reached.
  virtual HRESULT GetState(LONG msTimeout, OAFilterState* pfs) = 0;               // 10
  // Takes a BSTR, unlike the RenderFile of IGraphBuilder, which takes a plain wide string and a
  // second argument. A BSTR carries its length in front of the text, so a plain string pointer
  // must not be passed here.
  virtual HRESULT RenderFile(BSTR strFilename) = 0;                               // 11
  virtual HRESULT AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) = 0;       // 12
  virtual HRESULT get_FilterCollection(IDispatch** ppUnk) = 0;                    // 13
  virtual HRESULT get_RegFilterCollection(IDispatch** ppUnk) = 0;                 // 14
  virtual HRESULT StopWhenReady() = 0;                                            // 15
};

// Clients pair each successful GetEvent with FreeEventParams, since the parameters of some event
// codes own memory. CGraphEvents has no such events and just returns S_OK there.
struct IMediaEvent : IDispatch {
  virtual HRESULT GetEventHandle(OAEVENT* hEvent) = 0;                                               // 7
  virtual HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) = 0;  // 8
  virtual HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) = 0;                              // 9
  virtual HRESULT CancelDefaultHandling(LONG lEvCode) = 0;                                           // 10
  virtual HRESULT RestoreDefaultHandling(LONG lEvCode) = 0;                                          // 11
  virtual HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;             // 12
};

// Extends IMediaEvent, whose last slot is 12, so its own methods begin at 13 and a pointer to it
// also serves as an IMediaEvent.
struct IMediaEventEx : IMediaEvent {
  virtual HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) = 0;  // 13
  virtual HRESULT SetNotifyFlags(LONG lNoNotifyFlags) = 0;                              // 14
  virtual HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) = 0;                           // 15
};

// IMediaSeeking capabilities.
inline constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
inline constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
inline constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
inline constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
inline constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
inline constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;
inline constexpr DWORD AM_SEEKING_CanPlayBackwards = 0x40;
inline constexpr DWORD AM_SEEKING_CanDoSegments = 0x80;
inline constexpr DWORD AM_SEEKING_Source = 0x100;
// IMediaSeeking::SetPositions flags.
inline constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
inline constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
// Equals absolute and relative together, so the positioning mode is a two-bit number and not a
// pair of flags. Testing only the 0x1 bit would take incremental for absolute.
inline constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x3;
// Mask first, then compare: for flags 0x9, 0x9 & 0x3 = 0x1 is absolute positioning, and the
// remaining 0x8 is AM_SEEKING_ReturnTime.
inline constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;
inline constexpr DWORD AM_SEEKING_SeekToKeyFrame = 0x4;
inline constexpr DWORD AM_SEEKING_ReturnTime = 0x8;
inline constexpr DWORD AM_SEEKING_Segment = 0x10;
inline constexpr DWORD AM_SEEKING_NoFlush = 0x20;

// Positions and durations are in the current time format. In TIME_FORMAT_MEDIA_TIME the unit is
// 100 ns, so one second is 10,000,000.
struct IMediaSeeking : IUnknown {
  virtual HRESULT GetCapabilities(DWORD* pCapabilities) = 0;                                  // 3
  // The argument goes both ways: the caller sets the bits it wants and gets back those that are
  // available. S_FALSE means only some of them are, so SUCCEEDED does not prove that all were
  // granted.
  virtual HRESULT CheckCapabilities(DWORD* pCapabilities) = 0;                                // 4
  virtual HRESULT IsFormatSupported(const GUID* pFormat) = 0;                                 // 5
  virtual HRESULT QueryPreferredFormat(GUID* pFormat) = 0;                                    // 6
  virtual HRESULT GetTimeFormat(GUID* pFormat) = 0;                                           // 7
  virtual HRESULT IsUsingTimeFormat(const GUID* pFormat) = 0;                                 // 8
  virtual HRESULT SetTimeFormat(const GUID* pFormat) = 0;                                     // 9
  virtual HRESULT GetDuration(LONGLONG* pDuration) = 0;                                       // 10
  virtual HRESULT GetStopPosition(LONGLONG* pStop) = 0;                                       // 11
  virtual HRESULT GetCurrentPosition(LONGLONG* pCurrent) = 0;                                 // 12
  // A NULL format stands for the current one, on either the source or the target side.
  virtual HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                    const GUID* pSourceFormat) = 0;                           // 13
  // Each position has its own flags, so one call can move the start and leave the stop alone by
  // passing AM_SEEKING_NoPositioning for it. The pointers are also outputs: with
  // AM_SEEKING_ReturnTime the values are replaced by the resulting times.
  virtual HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                               DWORD dwStopFlags) = 0;                                        // 14
  virtual HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) = 0;                      // 15
  virtual HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;                   // 16
  virtual HRESULT SetRate(double dRate) = 0;                                                  // 17
  virtual HRESULT GetRate(double* pdRate) = 0;                                                // 18
  virtual HRESULT GetPreroll(LONGLONG* pllPreroll) = 0;                                       // 19
};

// The slots go on from IFilterGraph, which ends at 10. A method added to that base would shift
// every number here and in IFilterGraph2.
struct IGraphBuilder : IFilterGraph {
  virtual HRESULT Connect(IPin* ppinOut, IPin* ppinIn) = 0;                                         // 11
  virtual HRESULT Render(IPin* ppinOut) = 0;                                                        // 12
  virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;                     // 13
  virtual HRESULT AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                  IBaseFilter** ppFilter) = 0;                                      // 14
  // The file handle travels as a pointer-sized integer, so it is not cut on 64-bit builds.
  virtual HRESULT SetLogFile(DWORD_PTR hFile) = 0;                                                  // 15
  virtual HRESULT Abort() = 0;                                                                      // 16
  // Answers by S_OK or S_FALSE, both success codes, so it has to be compared with S_OK and not
  // tested with SUCCEEDED.
  virtual HRESULT ShouldOperationContinue() = 0;                                                    // 17
};

struct IFilterGraph2 : IGraphBuilder {
  virtual HRESULT AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                            IBaseFilter** ppFilter) = 0;                // 18
  virtual HRESULT ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) = 0;                // 19
  virtual HRESULT RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) = 0;         // 20
};

// Works on a graph given through SetFiltergraph, which should come before the calls that build or
// search, so that the builder and the application use the same graph.
struct ICaptureGraphBuilder2 : IUnknown {
  virtual HRESULT SetFiltergraph(IGraphBuilder* pfg) = 0;   // 3
  virtual HRESULT GetFiltergraph(IGraphBuilder** ppfg) = 0;  // 4
  virtual HRESULT SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                                    IFileSinkFilter** ppSink) = 0;  // 5
  // On success *ppint holds a reference that the caller releases. The result has the type named by
  // riid, so the pointer passed must match that IID.
  virtual HRESULT FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                                void** ppint) = 0;  // 6
  // pSource is an IUnknown because it may be a filter or one of its output pins. The compressor
  // and the renderer are optional and may be NULL.
  virtual HRESULT RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                               IBaseFilter* pfCompressor, IBaseFilter* pfRenderer) = 0;  // 7
  // The start and stop times are passed by pointer so that NULL can be told apart from time 0. The
  // cookies come back in the events that announce the start and the stop.
  virtual HRESULT ControlStream(const GUID* pCategory, const GUID* pType, IBaseFilter* pFilter,
                                REFERENCE_TIME* pstart, REFERENCE_TIME* pstop, WORD wStartCookie,
                                WORD wStopCookie) = 0;  // 8
  virtual HRESULT AllocCapFile(LPCOLESTR lpstr, DWORDLONG dwlSize) = 0;  // 9
  virtual HRESULT CopyCaptureFile(LPOLESTR lpwstrOld, LPOLESTR lpwstrNew, int fAllowEscAbort,
                                  IAMCopyCaptureFileProgress* pCallback) = 0;  // 10
  // num counts from 0 among the pins that match the other conditions, so 0 is the first match. The
  // pin returned carries a reference for the caller to release.
  virtual HRESULT FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType,
                          BOOL fUnconnected, int num, IPin** ppPin) = 0;  // 11
};

struct IAMStreamConfig : IUnknown {
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* pmt) = 0;                                   // 3
  // *ppmt is a record of its own in task memory: the caller frees it with DeleteMediaType.
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) = 0;                                 // 4
  // Gives both the number of entries and the bytes one GetStreamCaps record needs. Ask here first,
  // allocate *piSize bytes, then run iIndex from 0 to *piCount - 1.
  virtual HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) = 0;              // 5
  // pSCC receives a VIDEO_STREAM_CONFIG_CAPS (or the audio record) of the size GetNumberOfCapabilities gives.
  virtual HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) = 0;     // 6
};

// Called on the streaming thread of the sample grabber.
struct ISampleGrabberCB : IUnknown {
  // SampleTime is in seconds, not in 100 ns units. The sample belongs to the caller of the
  // callback, so code that keeps it after returning must take a reference.
  virtual HRESULT SampleCB(double SampleTime, IMediaSample* pSample) = 0;            // 3
  // pBuffer points into the sample's own memory and BufferLen counts bytes. Copy what is needed
  // before returning, because the buffer is reused afterwards.
  virtual HRESULT BufferCB(double SampleTime, BYTE* pBuffer, LONG BufferLen) = 0;    // 4
};

struct ISampleGrabber : IUnknown {
  virtual HRESULT SetOneShot(BOOL OneShot) = 0;                                 // 3
  // Restricts which type the grabber accepts when its pins are connected, so it has to be set
  // before connecting.
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* pType) = 0;                 // 4
  // Fills the caller's structure, including a format block allocated for it, which the caller
  // releases with FreeMediaType.
  virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* pType) = 0;              // 5
  // Must be turned on before data flows if GetCurrentBuffer is to have anything to return.
  virtual HRESULT SetBufferSamples(BOOL BufferThem) = 0;                        // 6
  // Called twice: with a NULL pBuffer it reports the size needed, then it fills a buffer of that
  // size. The size counts bytes although pBuffer is a LONG pointer, so 4096 means 1024 LONG
  // elements.
  virtual HRESULT GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) = 0;       // 7
  virtual HRESULT GetCurrentSample(IMediaSample** ppSample) = 0;                // 8
  // WhichMethodToCallback: 0 for SampleCB, 1 for BufferCB.
  virtual HRESULT SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) = 0;  // 9
};
