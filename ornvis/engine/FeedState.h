#pragma once
// The part of the main window that the frame sinks read on the streaming thread. The window owns one
// FeedState; the sinks get it as their callback context. Every flag is atomic: the UI thread writes
// them while a streaming thread reads them.
#include <atomic>
#include <functional>

#include "include/VirtualCameraControl.h"
#include "ornvis/engine/FrameSection.h"
#include "platform/base/Event.h"

// The record-start handshake as one state, changed only by compare-exchange, so that a time-out on the
// UI side and a frame on the streaming side can never both win.
enum RecordStartState : int {
  RecordStartIdle = 0,       // frames flow
  RecordStartRequested = 1,  // the next frame completes the handshake
  RecordStarting = 2,        // a recording is being set up: frames are dropped
};

struct FeedState {
  std::atomic<bool> m_bRenaming{false};
  std::atomic<int> m_nRecordStart{RecordStartIdle};
  CEvent m_hRecordStartEvent{false, false};  // auto-reset, not signalled
  std::atomic<bool> m_bPaused{false};
  std::atomic<bool> m_bTrayPreview{false};
  // Stand for m_pRecord and m_pBroadcasting being non-null.
  std::atomic<bool> m_bRecordActive{false};
  std::atomic<bool> m_bBroadcastActive{false};
  std::atomic<int> m_nResize{0};
  FrameSectionWriter m_section;

  // Found lazily by the sinks and kept until the window closes; released by the window.
  std::atomic<IVirtualCameraControl*> m_pVirtualCamera{nullptr};
  // The device lookup; FindVirtualCameraControl unless a test puts a fake in its place.
  std::function<IVirtualCameraControl*()> m_fnFindCamera;

  bool HasSectionConsumer() const {
    return m_bRecordActive.load() || m_bTrayPreview.load() || m_bBroadcastActive.load();
  }
};
