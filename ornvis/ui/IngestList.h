#pragma once
// The streaming service's list of ingest servers, its JSON answer read as JSON.
#include <climits>
#include <string>
#include <vector>

struct IngestServer {
  int nIndex = 0;
  int nPingMs = INT_MAX;  // INT_MAX: not measured
  std::string strText;    // the name, then ", 12 ms" or ", No connect"
  std::string strUrl;     // rtmp://host/app without "/{stream_key}"
  std::string strHost;
};

enum class IngestParse { Ok, Empty, Error, NoServer };
struct IngestParseResult {
  IngestParse status = IngestParse::Empty;
  std::vector<IngestServer> servers;  // in the answer's order
};
// An answer of one character or none is Empty; one holding "error" (or no JSON at all) is Error; an object
// without a usable server is NoServer. Every object of "ingests" with a string "name" and "url_template"
// gives one server, whatever the order of its keys.
IngestParseResult ParseIngestList(const std::string& body);

// The host of an "rtmp://host[:port]/..." URL; "" for any other URL.
std::string HostOfRtmpUrl(const std::string& url);
