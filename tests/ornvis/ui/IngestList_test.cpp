// The ingest-server list: the service's JSON answer.
#include "ornvis/ui/IngestList.h"

#include <gtest/gtest.h>

namespace {

// Servers keep the order of the answer whichever key comes first in an object. The address loses
// its /{stream_key} ending, and the host leaves out the port, so b.example:1935 gives b.example.
TEST(IngestList, ParsesObjectsWhateverTheKeyOrder) {
  const std::string inOrder =
      R"({"ingests":[{"url_template":"rtmp://a.example/app/{stream_key}","name":"A"},)"
      R"({"url_template":"rtmp://b.example:1935/app/{stream_key}","name":"B"}]})";
  const std::string otherOrder =
      R"({"ingests":[{"name":"A","url_template":"rtmp://a.example/app/{stream_key}"},)"
      R"({"name":"B","url_template":"rtmp://b.example:1935/app/{stream_key}"}]})";
  for (const std::string& body : {inOrder, otherOrder}) {
    IngestParseResult result = ParseIngestList(body);
    ASSERT_EQ(result.status, IngestParse::Ok);
    ASSERT_EQ(result.servers.size(), 2u);
    EXPECT_EQ(result.servers[0].strText, "A");
    EXPECT_EQ(result.servers[0].strUrl, "rtmp://a.example/app");
    EXPECT_EQ(result.servers[0].strHost, "a.example");
    EXPECT_EQ(result.servers[1].strText, "B");
    EXPECT_EQ(result.servers[1].strHost, "b.example");
  }
}

TEST(IngestList, RefusesWhatIsNoList) {
  // Text too short to be an answer counts as Empty, and a body that is cut off or has no ingests
  // list as Error. A well-formed list without a usable entry is NoServer; the last row's entry
  // lacks a name.
  const std::pair<std::string, IngestParse> cases[] = {
      {"", IngestParse::Empty},
      {"x", IngestParse::Empty},
      {R"({"error":"Bad Request"})", IngestParse::Error},
      {R"({"ingests":[{"name":"A"}])", IngestParse::Error},  // cut off
      {R"({"ingests":[]})", IngestParse::NoServer},
      {R"({"ingests":[{"url_template":"rtmp://a/app"}]})", IngestParse::NoServer},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(ParseIngestList(body).status, want) << body;
}

TEST(IngestList, HostOnlyFromRtmpUrls) {
  EXPECT_EQ(HostOfRtmpUrl("rtmp://live.example/app"), "live.example");
  EXPECT_EQ(HostOfRtmpUrl("rtmp://live.example"), "live.example");
  EXPECT_EQ(HostOfRtmpUrl("https://live.example/app"), "");
  EXPECT_EQ(HostOfRtmpUrl("live"), "");
}

}  // namespace
