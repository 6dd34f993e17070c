/*
 * Checks how the publishing address is put together from the parameter block for each channel
 * number. Block supplies distinct words for the fields, so a misplaced one shows in the exact
 * string comparison. The second test covers an unknown channel, a field without terminator and the
 * form meant for the log.
 */
#include "broadcast/PublishUrl.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
BroadcastParameters Block() {
  BroadcastParameters p(nullptr, nullptr);
  std::strcpy(p.szServerURL, "rtmp://live.example.net/app");
  std::strcpy(p.szStreamKey, "KEY");
  std::strcpy(p.szUserName, "USER");
  std::strcpy(p.szPassword, "PASS");
  std::strcpy(p.szChannelName, "CHAN");
  std::strcpy(p.szApiToken, "TOKEN");
  return p;
}

TEST(PublishUrl, EachServiceGetsItsForm) {
  const BroadcastParameters p = Block();
  // Height matters only to the Livestream form here: 720 gives aspect 16 by 9, 480 gives 4 by 3.
  // The doubled backslash puts \20 in the string, librtmp's escape for a space, since plain spaces
  // separate its options.
  struct Case {
    int channel, height;
    const char* url;
  } cases[] = {
      {CHANNEL_TWITCH, 720, "rtmp://live.example.net/app/KEY"},
      {CHANNEL_YOUTUBE, 720, "rtmp://live.example.net/app/KEY"},
      {CHANNEL_CUSTOM, 720, "rtmp://live.example.net/app/KEY"},
      {CHANNEL_LIVESTREAM, 720,
       "rtmp://publish.livestream.com/mogulus/CHAN app=mogulus/CHAN/username=USER/password=PASS/isAutoLive=true/"
       "bufferTime=1/aspectWidth=16/aspectHeight=9 flashver=FFMPEG live=true buffer=1000"},
      {CHANNEL_LIVESTREAM, 480,
       "rtmp://publish.livestream.com/mogulus/CHAN app=mogulus/CHAN/username=USER/password=PASS/isAutoLive=true/"
       "bufferTime=1/aspectWidth=4/aspectHeight=3 flashver=FFMPEG live=true buffer=1000"},
      {CHANNEL_FACEBOOK, 720,
       "rtmp://live.example.net/appKEY&api_token=TOKEN tcUrl=rtmp://live.example.net/app "
       "swfUrl=rtmp://live.example.net/app flashVer=FMLE/3.0\\20(compatible;\\20FMSc/1.0) live=1"},
  };
  for (const Case& c : cases) {
    std::string url;
    EXPECT_TRUE(BuildPublishUrl(p, c.channel, c.height, &url));
    EXPECT_EQ(url, c.url) << "channel " << c.channel;
  }
}

TEST(PublishUrl, UnknownChannelsGetNoUrlAndUnterminatedFieldsAreCut) {
  BroadcastParameters p = Block();
  // Starts non-empty to show that a refused channel clears the output.
  std::string url = "x";
  EXPECT_FALSE(BuildPublishUrl(p, 5, 720, &url));
  EXPECT_TRUE(url.empty());
  std::memset(p.szStreamKey, 'k', sizeof p.szStreamKey);  // no terminator anywhere in the field
  ASSERT_TRUE(BuildPublishUrl(p, CHANNEL_CUSTOM, 720, &url));
  EXPECT_EQ(url, "rtmp://live.example.net/app/" + std::string(sizeof p.szStreamKey, 'k'));
  // The log form carries the server address without the stream key.
  EXPECT_EQ(UrlForLog(p), "rtmp://live.example.net/app");
}
}  // namespace
