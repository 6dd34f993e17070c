/*
 * Builds the single string librtmp is given to publish with, its layout chosen by channel number
 * and its texts taken from the host's parameter block. BuildPublishUrl copies those texts out
 * through Field, then joins them directly or through Format. UrlForLog takes the server field
 * alone, so the full string need not be logged.
 */
#include "broadcast/PublishUrl.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr char kLivestreamHost[] = "publish.livestream.com";

// The block's texts may lack a terminator: never read past the field.
std::string Field(const char (&text)[kBroadcastTextSize]) { return std::string(text, strnlen(text, sizeof text)); }

// Knows only %s: each one takes the next argument, and a %s left over once the arguments run out
// is copied as it stands. Inserted text is not scanned again, so a key containing %s stays intact.
std::string Format(const char* format, std::initializer_list<std::string> args) {
  std::string out;
  auto it = args.begin();
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && it != args.end()) {
      out += *it++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// These heights are announced as 16:9; any other, such as 480, as 4:3.
bool IsWideAspectHeight(int height) {
  return height == 180 || height == 224 || height == 360 || height == 540 || height == 720;
}
}  // namespace

std::string PublishLogLine(int channel) {
  switch (channel) {
    case CHANNEL_TWITCH: return "Select twitch.tv";
    case CHANNEL_LIVESTREAM: return "Select Livestream.";
    case CHANNEL_FACEBOOK: return "Select Facebook.";
    case CHANNEL_YOUTUBE: return "Select Youtube.";
    case CHANNEL_CUSTOM: return "Select Custom.";
    default: return "";
  }
}

bool BuildPublishUrl(const BroadcastParameters& p, int channel, int frameHeight, std::string* url) {
  url->clear();
  const std::string server = Field(p.szServerURL), key = Field(p.szStreamKey);
  switch (channel) {
    case CHANNEL_TWITCH:
    case CHANNEL_YOUTUBE:
    case CHANNEL_CUSTOM:
      *url = server + "/" + key;
      return true;
    case CHANNEL_LIVESTREAM: {
      const bool wide = IsWideAspectHeight(frameHeight);
      const std::string channelName = Field(p.szChannelName);
      *url = std::string("rtmp://") + kLivestreamHost +
             Format("/mogulus/%s app=mogulus/%s/username=%s/password=%s/isAutoLive=true/bufferTime=1/",
                    {channelName, channelName, Field(p.szUserName), Field(p.szPassword)}) +
             "aspectWidth=" + (wide ? "16" : "4") + "/aspectHeight=" + (wide ? "9" : "3") +
             " flashver=FFMPEG live=true buffer=1000";
      return true;
    }
    // No slash is put between server and key here, unlike the channels above. librtmp reads \20 as
    // a blank, since a real one would end the option.
    case CHANNEL_FACEBOOK:
      *url = Format("%s%s&api_token=%s tcUrl=%s swfUrl=%s flashVer=FMLE/3.0\\20(compatible;\\20FMSc/1.0) live=1",
                    {server, key, Field(p.szApiToken), server, server});
      return true;
    default:
      return false;
  }
}

std::string UrlForLog(const BroadcastParameters& p) { return Field(p.szServerURL); }
