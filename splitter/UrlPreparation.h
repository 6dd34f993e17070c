#pragma once
// Turning the name a user or the input pin gives into what the library opens: scheme rewrites, the RTSP
// transport a scheme suffix selects, and the RTMP options a URL may carry after its first blank.
#include <string>
#include <utility>
#include <vector>

struct PreparedUrl {
  std::string url;        // what the library opens
  std::string transport;  // "rtsp_transport" value; empty when none was chosen
  // Library options in the order they were found (RTMP only).
  std::vector<std::pair<std::string, std::string>> options;
};

// The longest URL the demuxer opens, in bytes of UTF-8 without the terminator.
inline constexpr size_t kMaxUrlBytes = 4095;

// False when the URL is longer than kMaxUrlBytes: a cut URL names a different resource, so it is refused
// rather than opened.
bool PrepareUrl(const std::string& utf8Url, PreparedUrl* out);

// The URL's scheme (text before "://" or ":" made of scheme characters, at most 23 of them); empty when none.
std::string UrlScheme(const std::string& url);
