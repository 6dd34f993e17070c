#include "splitter/MvcMerger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// 'b' a base-view packet, 'e' an extension-view packet, 'c' a seek (everything waiting is forgotten). A
// packet's bytes are its view and time ("b3"), or its view and "-" when it has no decoding time.
struct Step {
  char what;
  int dts;  // -1: none
};

Packet* MakePacket(const Step& step) {
  auto* p = new Packet;
  p->rtDTS = step.dts < 0 ? Packet::INVALID_TIME : step.dts * 400000LL;
  const std::string bytes = std::string(1, step.what) + (step.dts < 0 ? "-" : std::to_string(step.dts));
  p->SetDataSize(static_cast<int>(bytes.size()));
  std::memcpy(p->GetData(), bytes.data(), bytes.size());
  return p;
}

// The payloads of the packets the merger delivers, in order.
std::vector<std::string> Feed(CMvcMerger& merger, const std::vector<Step>& steps) {
  std::vector<std::string> delivered;
  for (const Step& step : steps) {
    if (step.what == 'c') {
      merger.Clear();
      continue;
    }
    Packet* merged = nullptr;
    const HRESULT hr = step.what == 'b' ? merger.AddBase(MakePacket(step), &merged)
                                        : merger.AddExtension(MakePacket(step), &merged);
    EXPECT_EQ(hr == S_OK, merged != nullptr);
    if (!merged) continue;
    delivered.emplace_back(reinterpret_cast<const char*>(merged->GetData()), static_cast<size_t>(merged->GetDataSize()));
    delete merged;
  }
  return delivered;
}

TEST(MvcMergerTest, EachBasePacketGoesOutWithTheExtensionPacketOfItsTime) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> delivered;
  } cases[] = {
      {"extension first, as a disc orders them", {{'e', 1}, {'b', 1}, {'e', 2}, {'b', 2}}, {"b1e1", "b2e2"}},
      {"base first, as the library reads them", {{'b', 1}, {'e', 1}, {'b', 2}, {'e', 2}}, {"b1e1", "b2e2"}},
      {"the base view runs ahead", {{'b', 1}, {'b', 2}, {'b', 3}, {'e', 1}, {'e', 2}, {'e', 3}}, {"b1e1", "b2e2", "b3e3"}},
      {"the extension view runs ahead", {{'e', 1}, {'e', 2}, {'e', 3}, {'b', 1}, {'b', 2}, {'b', 3}}, {"b1e1", "b2e2", "b3e3"}},
      {"a base without its extension is not delivered", {{'e', 1}, {'b', 1}, {'b', 2}, {'e', 3}, {'b', 3}}, {"b1e1", "b3e3"}},
      {"nor a base whose extension went before", {{'e', 3}, {'b', 2}, {'b', 3}}, {"b3e3"}},
      {"an extension without its base is dropped", {{'e', 1}, {'e', 2}, {'b', 2}, {'b', 3}, {'e', 3}}, {"b2e2", "b3e3"}},
      {"an extension later than its base's successor is dropped", {{'b', 2}, {'e', 1}, {'e', 2}}, {"b2e2"}},
      {"no decoding time pairs with what it meets", {{'b', -1}, {'e', 5}, {'e', -1}, {'b', 7}}, {"b-e5", "b7e-"}},
      {"the last base waits for an extension that never comes", {{'e', 1}, {'b', 1}, {'b', 2}}, {"b1e1"}},
      {"a seek forgets the packets waiting", {{'b', 1}, {'c', 0}, {'e', 1}, {'b', 4}, {'e', 4}}, {"b4e4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMvcMerger merger;
    EXPECT_EQ(Feed(merger, c.steps), c.delivered);
  }
}

// A stream whose base view stops while its extension view goes on keeps only the newest extension packets.
TEST(MvcMergerTest, ExtensionPacketsWithoutBasePacketsAreKeptBoundedByAge) {
  CMvcMerger merger;
  std::vector<Step> steps;
  for (int t = 0; t <= static_cast<int>(CMvcMerger::kMaxWaiting); ++t) steps.push_back({'e', t});
  steps.push_back({'b', 0});
  steps.push_back({'b', 1});
  EXPECT_EQ(Feed(merger, steps), std::vector<std::string>{"b1e1"});
}

}  // namespace
