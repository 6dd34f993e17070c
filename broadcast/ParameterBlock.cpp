// InitParameters: the host's block into the library's own.

extern "C" {
#include <libavformat/avformat.h>
}

#include "broadcast/BroadcastExports.h"
#include "broadcast/BroadcastGlobals.h"
#include "broadcast/MessageRoute.h"
#include "broadcast/Pipeline.h"
#include "broadcast/Session.h"
#include "broadcast/UnloadHook.h"

BROADCAST_API int InitParameters(const BroadcastParameters* parameters) {
  ArmExitHook();
  if (parameters == nullptr) {
    BroadcastMessageBox("Incoming parameters are incomplete");
    return 0;
  }
  // The running session reads the block, the output handle and the frame size from its threads: a block for
  // a next session is refused whole, and that session is a matter of a fresh load.
  if (SessionThreadStarted()) {
    LogParent("Error: the parameters of the running session are kept; a new session needs a new load.");
    return 0;
  }
  // These happen even for a block refused below: the host ignores the result and still expects its window
  // to own the library's messages.
  g_pb = nullptr;
  g_hwndParent = parameters->hwndParent;
  g_nBroadcastChannel = parameters->nBroadcastChannel;
  avformat_network_init();

  if (parameters->iHeight == 0 || parameters->iWidth == 0) {
    BroadcastMessageBox("Incoming parameters are incomplete");
    return 0;
  }
  g_nWidth = parameters->iWidth;
  g_nHeight = parameters->iHeight;
  g_flagDisableAudio = parameters->flagDisableAudio;
  CopyBroadcastParameters(g_BroadcastParameters, *parameters);
  return 1;
}
