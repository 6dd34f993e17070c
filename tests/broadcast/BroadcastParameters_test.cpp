/*
 * Checks the parameter block that a host hands to the library: its constructor defaults, the rules
 * of Copy, and what InitParameters keeps from a block it refuses. The Copy tests first put known
 * values into the receiver, so a field that was skipped can be told from one that was overwritten.
 * The last test calls InitParameters directly and reads the library's globals afterwards.
 */
#include "include/BroadcastParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "broadcast/BroadcastExports.h"
#include "broadcast/BroadcastGlobals.h"
#include "StderrCapture.h"

namespace {
// Makes a recognisable handle value for comparisons; no window stands behind it.
HWND FakeWindow(std::uintptr_t value) { return reinterpret_cast<HWND>(value); }

TEST(BroadcastParameters, HostDefaults) {
  int parent = 0;
  const BroadcastParameters p(&parent, FakeWindow(0x1234));
  EXPECT_EQ(p.nMode, MODE_BROADCAST);
  EXPECT_TRUE(p.flagDisableAudio);
  EXPECT_EQ(p.iFPS, 25);
  EXPECT_FLOAT_EQ(p.fAudioDelay, 0.75f);
  EXPECT_EQ(p.iVideoBitrate, 2500);
  EXPECT_EQ(p.iKeyInterval, 2);
  EXPECT_EQ(p.iMaxInputVideoFrames, 200);
  EXPECT_EQ(p.iAudioSampleRate, 44100);
  EXPECT_EQ(p.iAudioBitrate, 131072);
  EXPECT_EQ(p.iAudioChannels, 2);
  EXPECT_EQ(p.iAudioBitsPerSample, 16);
  EXPECT_STREQ(p.szFormatName, "flv");
  EXPECT_EQ(p.iMinQP, 20);
  EXPECT_EQ(p.iMaxQP, 40);
  EXPECT_EQ(p.pParent, &parent);
  EXPECT_EQ(p.hwndParent, FakeWindow(0x1234));
}

// Copies the path without a terminator and caps it at the field size. A 520-byte path therefore
// fills szOutputFile to its last byte, which is the case Copy has to refuse.
BroadcastParameters Source(SessionMode mode, const std::string& path) {
  BroadcastParameters p(nullptr, nullptr);
  p.nMode = mode;
  std::memcpy(p.szOutputFile, path.data(), std::min(path.size(), sizeof p.szOutputFile));
  return p;
}

TEST(BroadcastParameters, OutputPathIsCopiedOnlyForRecordingsThatFitTheField) {
  struct Case {
    const char* name;
    SessionMode mode;
    std::size_t length;
    bool copied;
  };
  const Case cases[] = {
      {"record, 1 byte", MODE_RECORD, 1, true},
      {"record, 519 bytes", MODE_RECORD, 519, true},
      {"record, 520 bytes: no room for the terminator", MODE_RECORD, 520, false},
      {"broadcast never writes the path", MODE_BROADCAST, 10, false},
      {"record, empty", MODE_RECORD, 0, false},
  };
  for (const Case& c : cases) {
    BroadcastParameters to(nullptr, nullptr);
    // This old path must survive each case where nothing is copied, including the empty recording
    // path.
    std::strcpy(to.szOutputFile, "/old/path.mp4");
    const std::string path(c.length, 'p');
    const BroadcastParameters source = Source(c.mode, path);
    to.Copy(&source);
    EXPECT_STREQ(to.szOutputFile, c.copied ? path.c_str() : "/old/path.mp4") << c.name;
  }
}

TEST(BroadcastParameters, EmptyTextsKeepTheReceiversValues) {
  BroadcastParameters to(nullptr, nullptr);
  to.wszAudioSource[0] = u'M';
  to.wszVideoSource[0] = u'C';
  std::strcpy(to.szFormatName, "mp4");
  BroadcastParameters from(nullptr, nullptr);
  // The constructor sets "flv", so the format must be emptied by hand to count as having no text.
  from.szFormatName[0] = '\0';
  to.Copy(&from);
  EXPECT_EQ(to.wszAudioSource[0], u'M');
  EXPECT_EQ(to.wszVideoSource[0], u'C');
  EXPECT_STREQ(to.szFormatName, "mp4");
  // The same pair is copied again with texts present, which shows that the receiver's values were
  // kept only because the source was empty.
  std::strcpy(from.szFormatName, "mov");
  from.wszAudioSource[0] = u'X';
  to.Copy(&from);
  EXPECT_STREQ(to.szFormatName, "mov");
  EXPECT_EQ(to.wszAudioSource[0], u'X');
}

// A text that fills its whole field is cut by one byte in the copy, so "%s" never runs into the next field.
TEST(BroadcastParameters, CopiedTextsAreAlwaysTerminated) {
  BroadcastParameters from(nullptr, nullptr);
  // Every byte is filled, so the source has no terminator of its own and the one found in the copy
  // must come from Copy.
  std::memset(from.szStreamKey, 'k', sizeof from.szStreamKey);
  std::memset(from.szApiToken, 't', sizeof from.szApiToken);
  std::memset(from.szFormatName, 'f', sizeof from.szFormatName);
  BroadcastParameters to(nullptr, nullptr);
  to.Copy(&from);
  EXPECT_EQ(std::strlen(to.szStreamKey), kBroadcastTextSize - 1);
  EXPECT_EQ(std::strlen(to.szApiToken), kBroadcastTextSize - 1);
  EXPECT_EQ(std::strlen(to.szFormatName), kBroadcastFormatNameSize - 1);
}

// A refused block still hands the library its owner window and channel; nothing else is taken.
TEST(InitParameters, ZeroWidthIsRefusedThroughTheMessageBoxButKeepsOwnerAndChannel) {
  BroadcastParameters block(nullptr, FakeWindow(0x77));
  block.nMode = MODE_RECORD;
  block.iWidth = 0;
  block.iHeight = 240;
  block.nBroadcastChannel = CHANNEL_YOUTUBE;
  std::strcpy(block.szOutputFile, "/tmp/never.mp4");
  // The capture has to exist before the call, since the message box text is looked for in stderr.
  CStderrCapture box;
  EXPECT_EQ(InitParameters(&block), 0);
  EXPECT_NE(box.Text().find("Broadcast: Incoming parameters are incomplete"), std::string::npos);
  EXPECT_EQ(g_hwndParent.load(), FakeWindow(0x77));
  EXPECT_EQ(g_nBroadcastChannel, CHANNEL_YOUTUBE);
  // The block asked for MODE_RECORD and gave a path, so an empty path and MODE_BROADCAST show that
  // neither was stored.
  EXPECT_STREQ(g_BroadcastParameters.szOutputFile, "");
  EXPECT_EQ(g_BroadcastParameters.nMode, MODE_BROADCAST);
}
}  // namespace
