// The ingest servers ranked by their connect times.
#include "ornvis/ui/IngestPinger.h"

#include <gtest/gtest.h>

namespace {

// Fake measurements by host name.
std::optional<int> FakeMeasure(const std::string& host, int, int) {
  if (host == "fast") return 12;
  if (host == "slow") return 35;
  return std::nullopt;
}

TEST(IngestPinger, RanksByConnectTimeWithUnreachableLast) {
  CIngestPinger pinger(&FakeMeasure);
  // Added worst first, so the expected order cannot come from the order of adding.
  for (const char* host : {"refusing", "slow", "fast"}) {
    IngestServer server;
    server.strText = host;
    server.strHost = host;
    pinger.AddServer(server);
  }
  const auto list = pinger.FillList(200, "No connect");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].strText, "fast, 12 ms");
  EXPECT_EQ(list[1].strText, "slow, 35 ms");
  EXPECT_EQ(list[2].strText, "refusing, No connect");
  // The refusing server was added first yet ends with index 2, so nIndex is its place in the
  // ranked list, not the order in which it was added.
  EXPECT_EQ(list[2].nIndex, 2);
}

}  // namespace
