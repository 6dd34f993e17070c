/*
 * Turns the answer's body into servers in steps that can each settle the status: its length, a
 * text search, the JSON parse, then the "ingests" array. An unusable item is skipped without
 * failing the rest, and the index and ping keep their defaults here.
 */
#include "ornvis/ui/IngestList.h"

#include <nlohmann/json.hpp>


namespace {

void EraseAll(std::string& text, const std::string& what) {
  // Searches on from the erased place, not past it, so two copies in a row both go.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

}  // namespace

IngestParseResult ParseIngestList(const std::string& body) {
  IngestParseResult result;
  if (body.size() <= 1) return result;
  if (body.find("error") != std::string::npos) {
    result.status = IngestParse::Error;
    return result;
  }
  // The false turns exceptions off; bad JSON comes back as a discarded value.
  nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) {
    result.status = IngestParse::Error;
    return result;
  }
  result.status = IngestParse::NoServer;
  auto ingests = answer.find("ingests");
  if (ingests == answer.end() || !ingests->is_array()) return result;
  for (const auto& item : *ingests) {
    if (!item.is_object()) continue;
    auto name = item.find("name");
    auto url = item.find("url_template");
    if (name == item.end() || url == item.end() || !name->is_string() || !url->is_string()) continue;
    IngestServer server;
    server.strText = name->get<std::string>();
    server.strUrl = url->get<std::string>();
    EraseAll(server.strUrl, "/{stream_key}");
    server.strHost = HostOfRtmpUrl(server.strUrl);
    result.servers.push_back(std::move(server));
  }
  if (!result.servers.empty()) result.status = IngestParse::Ok;
  return result;
}

std::string HostOfRtmpUrl(const std::string& url) {
  const std::string scheme = "rtmp://";
  if (url.compare(0, scheme.size(), scheme) != 0) return "";
  std::string host = url.substr(scheme.size(), url.find('/', scheme.size()) - scheme.size());
  if (const std::size_t colon = host.find(':'); colon != std::string::npos) host.erase(colon);
  return host;
}
