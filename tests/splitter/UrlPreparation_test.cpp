/*
 * Checks how an address typed by the user is split into the URL to open, a transport and a list of
 * options, and how its scheme is recognised.
 */
#include "splitter/UrlPreparation.h"

#include <gtest/gtest.h>

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// RTSP variants lose only their suffix letter, so "RTSPU" keeps its capitals as "RTSP". RTMP
// options follow the URL after spaces, with keys matched regardless of case: LIVE=2 replaces
// live=0, and the empty app= is dropped. swfVfy=1 passes on the swfUrl value, not the 1.
TEST(UrlPreparation, SchemeRewritesTransportsAndRtmpOptions) {
  const struct {
    const char* in;
    const char* url;
    const char* transport;
    Options options;
  } cases[] = {
      {"MMS://host/a", "mmsh://host/a", "", {}},
      {"icyx://radio:8000/live", "http://radio:8000/live", "", {}},
      {"rtspt://host/s", "rtsp://host/s", "tcp", {}},
      {"RTSPU://host/s", "RTSP://host/s", "udp", {}},
      {"rtspm://host/s", "rtsp://host/s", "udp_multicast", {}},
      {"rtsph://host/s", "rtsp://host/s", "http", {}},
      {"rtsp://host/s", "rtsp://host/s", "", {}},
      {"rtmp://h/app/p live=1 swfUrl=X swfVfy=1",
       "rtmp://h/app/p",
       "",
       {{"rtmp_live", "live"}, {"rtmp_swfurl", "X"}, {"rtmp_swfverify", "X"}}},
      {"rtmp://h/app/p live=0 LIVE=2 app= playpath=mp4:clip", "rtmp://h/app/p", "",
       {{"rtmp_live", "recorded"}, {"rtmp_playpath", "mp4:clip"}}},
      // Verification without a player URL has nothing to verify against.
      {"rtmp://h/a swfVfy=1 tcUrl=rtmp://h/a", "rtmp://h/a", "", {{"rtmp_tcurl", "rtmp://h/a"}}},
      {"/media/My Film.mkv", "/media/My Film.mkv", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    PreparedUrl out;
    ASSERT_TRUE(PrepareUrl(c.in, &out));
    EXPECT_EQ(out.url, c.url);
    EXPECT_EQ(out.transport, c.transport);
    EXPECT_EQ(out.options, c.options);
  }
}

TEST(UrlPreparation, AnOverlongUrlIsRefusedNotCut) {
  PreparedUrl out;
  EXPECT_TRUE(PrepareUrl("http://h/" + std::string(kMaxUrlBytes - 9, 'a'), &out));
  EXPECT_EQ(out.url.size(), kMaxUrlBytes);
  EXPECT_FALSE(PrepareUrl("http://h/" + std::string(kMaxUrlBytes - 8, 'a'), &out));
}

TEST(UrlPreparation, Schemes) {
  EXPECT_EQ(UrlScheme("http://h/x"), "http");
  EXPECT_EQ(UrlScheme("file:///tmp/x"), "file");
  // A colon alone makes no scheme, which keeps paths and drive letters out.
  EXPECT_EQ(UrlScheme("/tmp/a:b.mkv"), "");
  EXPECT_EQ(UrlScheme("C:\\film.mkv"), "");
  EXPECT_EQ(UrlScheme(std::string(24, 'a') + "://h"), "");
}

}  // namespace
