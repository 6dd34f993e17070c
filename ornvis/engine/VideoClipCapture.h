#pragma once
// CVideoClipCapture: the graph of the video-clip source. The splitter reads the clip (a file or a network
// address), the outside video decoder decodes its last video stream, the frame-tap filter hands every
// frame at 32 bits to the camera feed, and the preview chain shows it in the owner's preview window; with
// picture in picture on, the inset's mixer sits between the decoder and the frame-tap filter. The chosen
// audio stream goes through the outside audio decoder to the virtual audio device; when that cannot be
// built it ends in a null renderer, so the clip still plays, silently.
//
// The main window creates, calls and deletes it on the UI thread; it rebuilds the object to change the clip
// or the audio track. The graph posts kClipGraphEventMessage to the window at its events; the window asks
// CheckVideoEnd and seeks back to 0 at the end, which makes the clip loop.
#include <string>
#include <vector>

#include "ornvis/engine/ClipGraph.h"

// The main window's message for the clip graph's events (wParam 0, lParam 0).
inline constexpr UINT kClipGraphEventMessage = WM_APP + 2;

// An audio stream of the clip as the track list shows it: its name and the splitter's stream index.
struct ClipAudioTrack {
  std::string name;
  int streamIndex;
};

class CVideoClipCapture : public CClipGraph {
 public:
  // audioTrack: the splitter's stream index to enable, -1 on the first build of a clip (the build then lists
  // the audio tracks into AudioTracks() and enables the first listed one). Ready() tells the build's result.
  CVideoClipCapture(ICaptureOwner* owner, const std::string& path, HWND hwnd, CPiPEngine* pPiPEngine, int audioTrack);
  ~CVideoClipCapture() override;

  // Play (the toolkit's: stop, then run) and Pause (stop, then pause) keep the position, the inset's second
  // source first; Zoom (the toolkit's) resumes a paused clip through the owner so that the zoom shows.

  // Filled only by a build with audioTrack -1: the clip's audio streams in the splitter's order.
  const std::vector<ClipAudioTrack>& AudioTracks() const { return m_vAudioTracks; }
  // One entry: the clip's size.
  bool FillResolutionList() override;

  // Registers window for the graph's events (kClipGraphEventMessage).
  HRESULT CheckMediaEventExInterface(HWND window);
  // Position and duration in 100-ns units; SetVideoPosition seeks there and leaves the stop position.
  bool GetVideoPosition(LONGLONG* position);
  bool GetVideoDuration(LONGLONG* duration);
  bool SetVideoPosition(LONGLONG position);
  // Whole frames per second of the clip's video; 0 when the clip does not say.
  int FrameRate() const { return m_nFrameRate; }

 private:
  bool BuildVideoClipGraph(const std::string& path, int audioTrack);
  // The chosen audio stream to the virtual audio device, or to a null renderer when that cannot be had.
  bool BuildAudioBranch(IPin* pAudio, int audioTrack);
  // The clip's audio streams (group 1) into m_vAudioTracks; the first listed stream's index, -1 for none.
  int FillAudioTracs();
  void EnableAudioTrack(int audioTrack);
  // The outside audio decoder and the virtual audio device's renderer after pAudio; false (with everything
  // it added taken out again) when the chain cannot be built.
  bool ConnectAudioDriver(IPin* pAudio);
  bool ConnectAudioRenderer(IBaseFilter* pDecoder, IBaseFilter** ppRenderer);
  void RemoveFromGraph(IBaseFilter* pFilter);
  HRESULT FindOrnvisAudioRenderer(IBaseFilter** ppFilter);
  HRESULT CheckMediaSeekingInterface();

  std::vector<ClipAudioTrack> m_vAudioTracks;
  IMediaSeeking* m_pMediaSeeking = nullptr;
};
