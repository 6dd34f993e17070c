/*
 * Rewrites a given URL into the one the library opens, plus the options that travelled inside it.
 * PrepareUrl replaces scheme aliases first, then takes the transport letter out of an RTSP scheme,
 * and last cuts RTMP options off behind the first blank. Each step works on a local copy, and the
 * result is stored at the end. UrlScheme is independent of this and only reads.
 */
#include "splitter/UrlPreparation.h"

#include <strings.h>

#include <cctype>
#include <sstream>

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::char_traits<char>::length(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// The spelling used in the URL, matched without regard to case, and the library option it sets.
struct RtmpKey {
  const char* key;
  const char* option;
};
constexpr RtmpKey kRtmpKeys[] = {
    {"app", "rtmp_app"},           {"buffer", "rtmp_buffer"},     {"conn", "rtmp_conn"},
    {"flashVer", "rtmp_flashver"}, {"rtmp_flush_interval", "rtmp_flush_interval"},
    {"live", "rtmp_live"},         {"pageUrl", "rtmp_pageurl"},   {"playpath", "rtmp_playpath"},
    {"subscribe", "rtmp_subscribe"}, {"swfHash", "rtmp_swfhash"}, {"swfSize", "rtmp_swfsize"},
    {"swfUrl", "rtmp_swfurl"},     {"swfVfy", "rtmp_swfverify"},  {"tcUrl", "rtmp_tcurl"},
};

// One "key=value" token; the value must not be empty.
void ApplyRtmpToken(const std::string& token, PreparedUrl* out, bool* swfVerify) {
  for (const RtmpKey& k : kRtmpKeys) {
    const size_t n = std::char_traits<char>::length(k.key);
    // The "=" must follow the key directly, so "apple=1" is not taken for "app", and "app="
    // without a value is ignored.
    if (!StartsWithNoCase(token, k.key) || token.size() <= n + 1 || token[n] != '=') continue;
    const std::string value = token.substr(n + 1);
    // Only remembered here, because the option needs the swfUrl value, which may come in a later
    // token.
    if (std::string(k.option) == "rtmp_swfverify") {
      *swfVerify = value[0] == '1';
    } else if (std::string(k.option) == "rtmp_live") {
      // Values other than 1 and 0 set no option.
      if (value == "1") out->options.emplace_back("rtmp_live", "live");
      else if (value == "0") out->options.emplace_back("rtmp_live", "recorded");
    } else {
      out->options.emplace_back(k.option, value);
    }
    return;
  }
}

void ParseRtmpOptions(const std::string& text, PreparedUrl* out) {
  bool swfVerify = false;
  std::istringstream tokens(text);
  for (std::string token; tokens >> token;) ApplyRtmpToken(token, out, &swfVerify);
  if (!swfVerify) return;
  // Verification takes the player's URL as its value; without a swfUrl it is dropped.
  for (const auto& [name, value] : out->options)
    if (name == "rtmp_swfurl") {
      out->options.emplace_back("rtmp_swfverify", value);
      // Must leave the loop here: the append may have moved the vector being walked.
      return;
    }
}

}  // namespace

bool PrepareUrl(const std::string& utf8Url, PreparedUrl* out) {
  // Refused before *out is reset, so the caller's old contents survive.
  if (utf8Url.size() > kMaxUrlBytes) return false;
  *out = PreparedUrl{};
  std::string url = utf8Url;
  if (StartsWithNoCase(url, "mms:")) {
    url.replace(0, 3, "mmsh");  // the library looks protocols up by their lower-case name
  } else if (StartsWithNoCase(url, "icyx:")) {
    url.replace(0, 4, "http");
  }
  if (StartsWithNoCase(url, "rtsp") && url.size() > 5 && url[5] == ':') {
    static const char* const kTransports[][2] = {{"u", "udp"}, {"m", "udp_multicast"}, {"t", "tcp"}, {"h", "http"}};
    for (const auto& t : kTransports)
      if (std::tolower(static_cast<unsigned char>(url[4])) == t[0][0]) {
        out->transport = t[1];
        url.erase(4, 1);
        break;
      }
  }
  if (StartsWithNoCase(url, "rtmp")) {
    const size_t blank = url.find(' ');
    if (blank != std::string::npos) {
      ParseRtmpOptions(url.substr(blank + 1), out);
      // Without this the options would remain part of the address.
      url.resize(blank);
    }
  }
  out->url = url;
  return true;
}

std::string UrlScheme(const std::string& url) {
  const size_t colon = url.find(':');
  // Only the first colon counts; one at the start or beyond 23 characters means there is no
  // scheme.
  if (colon == std::string::npos || colon == 0 || colon > 23) return {};
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  // A one-letter "scheme" is a drive letter, not a URL.
  if (colon == 1) return {};
  return url.substr(0, colon);
}
