#pragma once
// The one block through which a host describes a session to the streaming library ("Broadcast.dll").
//
// Layout here: both deliverables are built from this header, so the two 4-byte Windows fields that hold a
// window handle and a pointer-sized context (hwndParent, pParent) are pointer-sized with natural alignment.
// That moves everything from hwndParent on: 4 bytes of padding before hwndParent (0x62C) and before pParent
// (0x654), so the block is 3240 bytes instead of 3224. Wide texts are char16_t (UTF-16), never wchar_t.
// Every offset is fixed by the static_asserts below.
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "platform/base/WinTypes.h"
#include "platform/base/WindowHandles.h"

enum SessionMode : int { MODE_BROADCAST = 0, MODE_RECORD = 1 };
enum BroadcastChannel : int {
  CHANNEL_TWITCH = 0,
  CHANNEL_LIVESTREAM = 1,
  CHANNEL_FACEBOOK = 2,
  CHANNEL_YOUTUBE = 3,
  CHANNEL_CUSTOM = 4,
};
enum InputPixelFormat : int { PIXEL_RGB24 = 0, PIXEL_BGR24 = 1, PIXEL_YUV420 = 2 };
enum BitrateType : int { BITRATE_CBR = 0, BITRATE_VBR = 1 };
enum VideoEncoder : int { ENCODER_OPENH264 = 0, ENCODER_NVENC = 1 };
enum H264Profile : int {
  PROFILE_BASELINE = 0,
  PROFILE_MAIN = 1,
  PROFILE_HIGH = 2,
  PROFILE_HIGH10 = 3,
  PROFILE_HIGH422 = 4,
  PROFILE_HIGH444 = 5,
};
enum EncodeQuality : int { QUALITY_NORMAL = 0, QUALITY_HIGH = 1 };

inline constexpr std::size_t kBroadcastTextSize = 260;  // each 8-bit text and each wide text, in units
inline constexpr std::size_t kBroadcastPathSize = 520;
inline constexpr std::size_t kBroadcastFormatNameSize = 12;

struct BroadcastParameters {
  SessionMode nMode;
  bool flagDisableAudio;  // true: no audio stream
  char szStreamKey[kBroadcastTextSize];
  char szServerURL[kBroadcastTextSize];
  char szUserName[kBroadcastTextSize];
  char szPassword[kBroadcastTextSize];
  char szChannelName[kBroadcastTextSize];
  char szApiToken[kBroadcastTextSize];
  int iFPS;
  int iWidth;
  int iHeight;
  HWND hwndParent;  // owner of the library's message boxes
  InputPixelFormat nPixelFormat;
  BroadcastChannel nBroadcastChannel;
  BitrateType nBitrateType;
  float fAudioDelay;  // seconds
  int iVideoBitrate;  // Kbit/s, the maximum; the target is half of it
  H264Profile nProfile;
  int iKeyInterval;  // seconds
  void* pParent;     // first argument of every callback
  char szOutputFile[kBroadcastPathSize];  // UTF-8
  int iMaxInputVideoFrames;
  int iAudioSampleRate;
  int iAudioBitrate;  // bits per second
  int iAudioChannels;
  int iAudioBitsPerSample;
  VideoEncoder nEncoder;
  WCHAR wszAudioSource[kBroadcastTextSize];
  WCHAR wszVideoSource[kBroadcastTextSize];
  EncodeQuality nQuality;
  char szFormatName[kBroadcastFormatNameSize];  // "flv", "mp4", "f4v", "mkv" or "mov"
  int iMinQP;
  int iMaxQP;

  // The host's defaults. Every text is cleared whole (not only its first unit), so no stale bytes follow it.
  BroadcastParameters(void* parent, HWND hwnd) {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    nMode = MODE_BROADCAST;
    flagDisableAudio = true;
    iFPS = 25;
    hwndParent = hwnd;
    fAudioDelay = 0.75f;
    iVideoBitrate = 2500;
    iKeyInterval = 2;
    pParent = parent;
    iMaxInputVideoFrames = iFPS * 8;
    iAudioSampleRate = 44100;
    iAudioBitrate = 131072;
    iAudioChannels = 2;
    iAudioBitsPerSample = 16;
    std::memcpy(szFormatName, "flv", 4);
    iMinQP = 20;
    iMaxQP = 40;
  }

  // The host's guarded copy; the same rules as the library's InitParameters.
  void Copy(const BroadcastParameters* source);
};

static_assert(sizeof(BroadcastParameters) == 3240);
static_assert(offsetof(BroadcastParameters, nMode) == 0x000);
static_assert(offsetof(BroadcastParameters, flagDisableAudio) == 0x004);
static_assert(offsetof(BroadcastParameters, szStreamKey) == 0x005);
static_assert(offsetof(BroadcastParameters, szServerURL) == 0x109);
static_assert(offsetof(BroadcastParameters, szUserName) == 0x20D);
static_assert(offsetof(BroadcastParameters, szPassword) == 0x311);
static_assert(offsetof(BroadcastParameters, szChannelName) == 0x415);
static_assert(offsetof(BroadcastParameters, szApiToken) == 0x519);
static_assert(offsetof(BroadcastParameters, iFPS) == 0x620);
static_assert(offsetof(BroadcastParameters, iWidth) == 0x624);
static_assert(offsetof(BroadcastParameters, iHeight) == 0x628);
static_assert(offsetof(BroadcastParameters, hwndParent) == 0x630);
static_assert(offsetof(BroadcastParameters, nPixelFormat) == 0x638);
static_assert(offsetof(BroadcastParameters, nBroadcastChannel) == 0x63C);
static_assert(offsetof(BroadcastParameters, nBitrateType) == 0x640);
static_assert(offsetof(BroadcastParameters, fAudioDelay) == 0x644);
static_assert(offsetof(BroadcastParameters, iVideoBitrate) == 0x648);
static_assert(offsetof(BroadcastParameters, nProfile) == 0x64C);
static_assert(offsetof(BroadcastParameters, iKeyInterval) == 0x650);
static_assert(offsetof(BroadcastParameters, pParent) == 0x658);
static_assert(offsetof(BroadcastParameters, szOutputFile) == 0x660);
static_assert(offsetof(BroadcastParameters, iMaxInputVideoFrames) == 0x868);
static_assert(offsetof(BroadcastParameters, iAudioSampleRate) == 0x86C);
static_assert(offsetof(BroadcastParameters, iAudioBitrate) == 0x870);
static_assert(offsetof(BroadcastParameters, iAudioChannels) == 0x874);
static_assert(offsetof(BroadcastParameters, iAudioBitsPerSample) == 0x878);
static_assert(offsetof(BroadcastParameters, nEncoder) == 0x87C);
static_assert(offsetof(BroadcastParameters, wszAudioSource) == 0x880);
static_assert(offsetof(BroadcastParameters, wszVideoSource) == 0xA88);
static_assert(offsetof(BroadcastParameters, nQuality) == 0xC90);
static_assert(offsetof(BroadcastParameters, szFormatName) == 0xC94);
static_assert(offsetof(BroadcastParameters, iMinQP) == 0xCA0);
static_assert(offsetof(BroadcastParameters, iMaxQP) == 0xCA4);

// The copy rules the host's Copy and the library's InitParameters share. Beyond the plain field copies:
// - szOutputFile only from a MODE_RECORD source whose path is 1 to 519 bytes long; a path that fills all 520
//   bytes has no terminator and is refused (the receiver keeps its path);
// - the wide texts and szFormatName only when not empty;
// - the receiver's texts always end in a terminator, whatever the source held, so later "%s" formatting
//   never runs past a field.
inline void CopyBroadcastParameters(BroadcastParameters& to, const BroadcastParameters& from) {
  std::memcpy(to.szStreamKey, from.szStreamKey, kBroadcastTextSize);
  std::memcpy(to.szServerURL, from.szServerURL, kBroadcastTextSize);
  std::memcpy(to.szUserName, from.szUserName, kBroadcastTextSize);
  std::memcpy(to.szPassword, from.szPassword, kBroadcastTextSize);
  std::memcpy(to.szChannelName, from.szChannelName, kBroadcastTextSize);
  std::memcpy(to.szApiToken, from.szApiToken, kBroadcastTextSize);
  for (char* text : {to.szStreamKey, to.szServerURL, to.szUserName, to.szPassword, to.szChannelName, to.szApiToken})
    text[kBroadcastTextSize - 1] = '\0';

  to.iFPS = from.iFPS;
  to.iWidth = from.iWidth;
  to.iHeight = from.iHeight;
  to.hwndParent = from.hwndParent;
  to.nPixelFormat = from.nPixelFormat;
  to.nBroadcastChannel = from.nBroadcastChannel;
  to.flagDisableAudio = from.flagDisableAudio;
  to.nBitrateType = from.nBitrateType;
  to.fAudioDelay = from.fAudioDelay;
  to.iVideoBitrate = from.iVideoBitrate;
  to.nProfile = from.nProfile;
  to.iKeyInterval = from.iKeyInterval;
  to.pParent = from.pParent;
  to.nMode = from.nMode;

  const std::size_t pathLength = strnlen(from.szOutputFile, kBroadcastPathSize);
  if (from.nMode == MODE_RECORD && pathLength >= 1 && pathLength < kBroadcastPathSize) {
    std::memset(to.szOutputFile, 0, kBroadcastPathSize);
    std::memcpy(to.szOutputFile, from.szOutputFile, pathLength);
  }

  to.iAudioSampleRate = from.iAudioSampleRate;
  to.iAudioBitrate = from.iAudioBitrate;
  to.iAudioChannels = from.iAudioChannels;
  to.iAudioBitsPerSample = from.iAudioBitsPerSample;
  to.iMaxInputVideoFrames = from.iMaxInputVideoFrames;
  to.nEncoder = from.nEncoder;
  to.nQuality = from.nQuality;

  if (from.wszAudioSource[0] != 0) std::memcpy(to.wszAudioSource, from.wszAudioSource, sizeof to.wszAudioSource);
  if (from.wszVideoSource[0] != 0) std::memcpy(to.wszVideoSource, from.wszVideoSource, sizeof to.wszVideoSource);
  to.wszAudioSource[kBroadcastTextSize - 1] = 0;
  to.wszVideoSource[kBroadcastTextSize - 1] = 0;
  if (from.szFormatName[0] != '\0') std::memcpy(to.szFormatName, from.szFormatName, kBroadcastFormatNameSize);
  to.szFormatName[kBroadcastFormatNameSize - 1] = '\0';

  to.iMaxQP = from.iMaxQP;
  to.iMinQP = from.iMinQP;
}

inline void BroadcastParameters::Copy(const BroadcastParameters* source) { CopyBroadcastParameters(*this, *source); }
