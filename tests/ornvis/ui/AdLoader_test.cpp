// The banner loader against a loopback server: lists, pages and pictures made by the test.
#include "ornvis/ui/AdLoader.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/ornvis/ui/LoopbackHttpServer.h"

namespace {

// A picture whose rows differ, so a picture stored upside down shows.
cv::Mat Picture(int width, int height, int seed) {
  // cv::Mat takes rows before columns, so height goes first here and y goes first in at().
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    // The first channel grows by 7 with each row: Picture(40, 20, 1) begins row 0 with 1 and row
    // 19 with 134, so swapped rows change the bytes. At the sizes and seeds used here each value
    // stays below 256 and nothing wraps.
    for (int x = 0; x < width; ++x) image.at<cv::Vec3b>(y, x) = cv::Vec3b(y * 7 + seed, x * 3, seed * 20);
  }
  return image;
}

std::string Png(const cv::Mat& image) {
  std::vector<uchar> bytes;
  // PNG is lossless, so the decoded pixels can be compared byte for byte with the source picture.
  cv::imencode(".png", image, bytes);
  return std::string(bytes.begin(), bytes.end());
}

std::string Page(const std::string& src) { return "<html><body><a href=\"x\"><img src=\"" + src + "\"></a>"; }

// Log() returns a function that writes through this fixture's address. The fixture therefore has
// to stay in place and outlive each loader, which is why the tests declare it first.
struct Fixture {
  CLoopbackHttpServer server;
  std::vector<std::string> log;
  CAdLoader::LogFn Log() {
    return [this](const std::string& t) { log.push_back(t); };
  }
};

TEST(AdLoader, ListAndPagePartsTable) {
  // A CR before the LF is not part of an entry, and empty lines yield no entry: four line-end
  // characters between a and b still give two entries.
  EXPECT_EQ(SplitAdList("a\r\n\r\nb"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitAdList("\n\r\r\n"), std::vector<std::string>{});
  // The base keeps its last slash, so a relative picture name can be appended directly; an address
  // without a slash has an empty base.
  EXPECT_EQ(AdBaseOf("http://h/ads/page1.html"), "http://h/ads/");
  EXPECT_EQ(AdBaseOf("page"), "");
  std::string name;
  EXPECT_TRUE(FindAdImageName(Page("pics/ad1.png"), &name));
  EXPECT_EQ(name, "pics/ad1.png");
  // Only a quoted src is taken as a name; the same picture without quotes is refused.
  EXPECT_FALSE(FindAdImageName("<img src=pics/ad1.png>", &name));
}

TEST(AdLoader, LoadsEveryBannerTopRowFirstAndRotatesFromTheStoredIndex) {
  Fixture f;
  const cv::Mat first = Picture(40, 20, 1);
  const cv::Mat second = Picture(16, 12, 2);
  // The picture name is relative to the page's folder: base /ads/ plus pics/ad1.png is the path
  // served below.
  f.server.Put("/ads/page1.html", Page("pics/ad1.png"));
  f.server.Put("/ads/pics/ad1.png", Png(first));
  f.server.Put("/ads/page2.html", Page("ad2.png"));
  f.server.Put("/ads/ad2.png", Png(second));
  f.server.Put("/list.txt", f.server.Url("/ads/page1.html") + "\r\n\r\n" + f.server.Url("/ads/page2.html") + "\n");
  // With two banners, stored index 1 is the last one, so the second advancing call has to wrap.
  CAdLoader loader(f.Log(), 1, f.server.Url("/list.txt"), 5000);
  // LoadThread is called directly on the test's thread, so loading is over when it returns and no
  // waiting is needed. The test for an empty log keeps log[0] from being read when nothing was
  // logged.
  ASSERT_EQ(loader.LoadThread(), 0) << (f.log.empty() ? "" : f.log[0]);
  EXPECT_EQ(loader.State(), AdReady);

  std::string link;
  const BYTE* picture = nullptr;
  SIZE size{};
  ASSERT_EQ(loader.GetNextAd(&link, &picture, &size, true), AdReady);
  EXPECT_EQ(link, f.server.Url("/ads/page2.html"));  // started at index 1
  EXPECT_EQ(size.cx, 16);
  EXPECT_EQ(size.cy, 12);
  // Rows follow each other without padding: 16 * 12 pixels of 3 bytes are 576 bytes, top row
  // first.
  EXPECT_EQ(std::memcmp(picture, second.data, 16 * 12 * 3), 0);
  loader.GetNextAd(&link, &picture, &size, true);  // wraps to 0
  EXPECT_EQ(link, f.server.Url("/ads/page1.html"));
  EXPECT_EQ(std::memcmp(picture, first.data, 40 * 20 * 3), 0);
  // The two advancing calls moved the index from 1 to 0 and back to 1, so both calls here must
  // give page2.
  loader.GetNextAd(&link, &picture, &size, false);
  loader.GetNextAd(&link, &picture, &size, false);
  EXPECT_EQ(link, f.server.Url("/ads/page2.html"));  // no advance: the same banner twice
}

TEST(AdLoader, DamagedStoredIndexStartsAtTheFirstBanner) {
  // Two entries make 0 and 1 the valid indexes; -1 and 2 lie just outside them, the others further
  // off.
  for (int index : {-1, -100000, 2, 5}) {
    Fixture f;
    f.server.Put("/p.html", Page("a.png"));
    f.server.Put("/a.png", Png(Picture(8, 8, 3)));
    f.server.Put("/list.txt", f.server.Url("/p.html") + "\n" + f.server.Url("/p.html"));
    CAdLoader loader(f.Log(), index, f.server.Url("/list.txt"), 5000);
    ASSERT_EQ(loader.LoadThread(), 0);
    std::string link;
    const BYTE* picture = nullptr;
    SIZE size{};
    loader.GetNextAd(&link, &picture, &size, true);
    // Starting at 0, one advancing call leaves 1. A stored 5 taken modulo 2 would start at 1 and
    // end at 0, so this tells a reset from a wrap.
    EXPECT_EQ(loader.Index(), 1) << "stored index " << index;
  }
}

TEST(AdLoader, AnyFailingEntryTurnsTheBannersOff) {
  struct Row {
    const char* name;
    std::function<void(CLoopbackHttpServer&)> fill;
    const char* logged;
  };
  const std::string png = Png(Picture(8, 8, 4));
  const std::vector<Row> rows = {
      {"no list", [](CLoopbackHttpServer&) {}, "Cannot get Ad list"},
      {"empty lines only", [](CLoopbackHttpServer& s) { s.Put("/list.txt", "\r\n\n"); }, "AD list is empty"},
      {"second page without a picture",
       [&png](CLoopbackHttpServer& s) {
         // The first and third entries are good, so this row shows that one bad page in the middle
         // discards the banners around it too.
         s.Put("/list.txt", s.Url("/1.html") + "\n" + s.Url("/2.html") + "\n" + s.Url("/1.html"));
         s.Put("/1.html", Page("a.png"));
         s.Put("/a.png", png);
         s.Put("/2.html", "<p>no picture</p>");
       },
       "Cannot get Image name"},
      {"picture not there",
       [](CLoopbackHttpServer& s) {
         s.Put("/list.txt", s.Url("/1.html"));
         s.Put("/1.html", Page("a.png"));
       },
       "Cannot get Image buffer"},
      {"not a picture",
       [](CLoopbackHttpServer& s) {
         s.Put("/list.txt", s.Url("/1.html"));
         s.Put("/1.html", Page("a.png"));
         s.Put("/a.png", "this is text");
       },
       "Cannot read Image buffer"},
      {"picture larger than one read",
       [](CLoopbackHttpServer& s) {
         s.Put("/list.txt", s.Url("/1.html"));
         s.Put("/1.html", Page("a.png"));
         // Random pixels hardly compress, so the PNG stays near the raw 200 * 200 * 3 = 120000
         // bytes; a plain picture of this size would shrink far below that.
         cv::Mat noise(200, 200, CV_8UC3);
         cv::randu(noise, 0, 255);
         s.Put("/a.png", Png(noise));
       },
       "Cannot read Image buffer"},
  };
  for (const Row& r : rows) {
    Fixture f;
    r.fill(f.server);
    CAdLoader loader(f.Log(), 0, f.server.Url("/list.txt"), 5000);
    EXPECT_EQ(loader.LoadThread(), 1) << r.name;
    EXPECT_EQ(loader.State(), AdOff) << r.name;
    // Comparing the whole log also proves that a failed load writes exactly one line.
    EXPECT_EQ(f.log, std::vector<std::string>{r.logged}) << r.name;
    std::string link;
    const BYTE* picture = nullptr;
    SIZE size{};
    EXPECT_EQ(loader.GetNextAd(&link, &picture, &size, true), AdOff);
    EXPECT_TRUE(link.empty());
  }
}

TEST(AdLoader, StopWhileTheServerStallsNeitherWaitsNorLogsLater) {
  Fixture f;
  f.server.Stall("/list.txt");
  // Held by pointer so that the test can destroy the loader while its fetch is still hanging.
  auto loader = std::make_unique<CAdLoader>(f.Log(), 0, f.server.Url("/list.txt"), 1500);
  loader->StartThread();
  // A generous bound: a loader that never asks fails here instead of at the run's time-out.
  const auto asked = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (f.server.Requests() == 0 && std::chrono::steady_clock::now() < asked)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Without a request under way, Stop would have nothing to interrupt and the time check below
  // would prove nothing.
  ASSERT_GT(f.server.Requests(), 0) << "the loader never asked the server";
  const auto before = std::chrono::steady_clock::now();
  loader->Stop();
  loader.reset();
  // Stop does not wait for the hanging fetch (which gives up only after its 1.5 s).
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
  // The fetch times out after the loader is gone; the thread must neither touch it nor log.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  // The 2000 ms sleep outlasts the 1500 ms time-out, so the fetch has given up by now. The fixture
  // is still alive, so a late line would show up in its log.
  EXPECT_TRUE(f.log.empty());
}

}  // namespace
