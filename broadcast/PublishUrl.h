#pragma once
// The publish URL of each service, in the form librtmp's RTMP_SetupURL parses (options after blanks).
#include <string>

#include "include/BroadcastParameters.h"

// The service's log line (empty for an unknown channel).
std::string PublishLogLine(int channel);
// The URL for the channel; false for a channel number the library does not know (the URL stays empty).
// `frameHeight` picks the aspect the Livestream service is told.
bool BuildPublishUrl(const BroadcastParameters& p, int channel, int frameHeight, std::string* url);
// The URL without stream key, tokens, user or password: what may appear in a log.
std::string UrlForLog(const BroadcastParameters& p);
