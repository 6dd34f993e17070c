#include "broadcast/BroadcastSession.h"

#include <unistd.h>

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "broadcast/Bitrate.h"
#include "broadcast/BroadcastGlobals.h"
#include "broadcast/FlvTag.h"
#include "broadcast/InitMpeg.h"
#include "broadcast/IntakeQueues.h"
#include "broadcast/MessageRoute.h"
#include "broadcast/RtmpSender.h"
#include "broadcast/RtmpSocket.h"
#include "broadcast/Transcode.h"

void ThreadMpeg() {
  try {
    LogParent("ThreadMpeg started.");
    if (InitMpeg() < 0) {
      if (!g_flagExit.exchange(true)) StopBroadcast("ThreadMpeg init failed.");
      g_flagExitMpegInternal = true;
    } else {
      Transcode();
      g_nLastDTS = g_nCurrentLastDTS.load();
      g_flagExitMpegInternal = true;
      ClearVideoAudioBufferLock();
    }
  } catch (...) {
    g_flagExit = true;
    g_flagExitMpegInternal = true;
    StopBroadcast("Error in Broadcast: the encoder stopped unexpectedly.");
  }
  // Also after a failed set-up: nobody may wait for the encoder's readiness forever.
  g_hEventMpegReady.Set();
  g_hEventMpeg.Set();
  LogParent("ThreadMpeg finished.");
}

void ThreadRTMP() {
  // Inherited by nothing else: only this thread and its librtmp calls write to the server's socket.
  BlockSigpipeOnThisThread();
  LogParent("!!!!!!!!!ThreadRTMP started!!!!!!!!!!");
  g_hEventMpegReady.Reset();
  g_nDroppedPacket = 0;
  CallIndicator(g_StreamDelayIndicator, 0);
  g_Bitrate.Reset();
  try {
    RTMPtranscode();
  } catch (...) {
    StopBroadcast("Error in Broadcast: the sender stopped unexpectedly.");
  }
  g_flagExit = true;
  LogParent("ThreadRTMP finished.");
  // The encoder has ended, so nothing would ever empty the queues: no waiting for them here.
  ClearVideoAudioBufferLock();
  BroadcastParameters& p = g_BroadcastParameters;
  if (p.nMode == MODE_BROADCAST && p.szOutputFile[0] != '\0' && strnlen(p.szOutputFile, sizeof p.szOutputFile) < sizeof p.szOutputFile)
    unlink(p.szOutputFile);
  LogParent("Broadcast closed.");
  avformat_network_deinit();
  g_flagFinish = true;
  g_flagStart = false;
}
